#!/bin/bash -eu
# Builds every fuzz entry of logoconv for a continuous fuzzing service (OSS-Fuzz,
# ClusterFuzzLite) with the compiler and flags it sets ($CC $CXX $CFLAGS $CXXFLAGS) and its
# engine ($LIB_FUZZING_ENGINE), into $OUT: each entry fuzz_NAME with fuzz_NAME_seed_corpus.zip
# (the committed corpus fuzz/corpus/NAME), fuzz_NAME.dict and fuzz_NAME.options.
#
# The libraries come from the build image's -dev packages, uninstrumented: AddressSanitizer
# and UBSan catch the faults of the instrumented project code with them. MemorySanitizer
# would take every library built from source with the same flags, so it is refused here.
# The service runs the entries in an image without those libraries: the shared libraries
# they load (all but the C and C++ runtimes) are copied to $OUT/lib, where the entries'
# run path points (an old-style RPATH, which the loader also follows for the libraries'
# own dependencies).
src="${SRC}/logoconv"
if [ "${SANITIZER:-address}" = memory ]; then
  echo "MemorySanitizer needs every linked library instrumented; not set up (see README)" >&2
  exit 1
fi

build="$WORK/logoconv-build"
# An unknown build type adds no flags of its own: the service's flags are the build's.
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Fuzzing -DLOGOCONV_TESTS=OFF \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
  -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS" \
  -DLOGOCONV_FUZZ_ENGINE="$LIB_FUZZING_ENGINE" -DCMAKE_BUILD_RPATH='$ORIGIN/lib' \
  -DCMAKE_EXE_LINKER_FLAGS=-Wl,--disable-new-dtags

entries=(loader inspect png_differential)
mapfile -t -O 3 entries < <(bash "$src/scripts/formats.sh" | cut -f1)
targets=()
for entry in "${entries[@]}"; do targets+=("fuzz_$entry"); done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

mkdir -p "$OUT/lib"
for entry in "${entries[@]}"; do
  name="fuzz_$entry"
  cp "$build/$name" "$OUT/"
  rm -f "$OUT/${name}_seed_corpus.zip"
  if [ -d "$src/fuzz/corpus/$entry" ]; then
    (cd "$src/fuzz/corpus/$entry" && zip -q -r "$OUT/${name}_seed_corpus.zip" .)
  fi
  case $entry in
    loader) cat "$src"/fuzz/dict/*.dict >"$OUT/$name.dict" ;;
    png_differential) cp "$src/fuzz/dict/png.dict" "$OUT/$name.dict" ;;
    *) [ ! -f "$src/fuzz/dict/$entry.dict" ] || cp "$src/fuzz/dict/$entry.dict" "$OUT/$name.dict" ;;
  esac
  # The inputs the entries' corpora are made of: pictures and logo files up to 64 KiB.
  printf '[libfuzzer]\nmax_len = 65536\n' >"$OUT/$name.options"
  ldd "$build/$name" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' |
    grep -vE '/(libc|libm|libdl|libpthread|librt|libstdc\+\+|libgcc_s)\.so' |
    xargs -r cp -n -L -t "$OUT/lib/"
done
