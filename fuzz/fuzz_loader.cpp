int dummy_fuzz_placeholder;
