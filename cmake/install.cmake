# Version header, install rules and the Debian package (CPack). Included at the end of the
# top CMakeLists.txt, after the targets; the version comes from its project() line.
include(GNUInstallDirs)

configure_file(${CMAKE_SOURCE_DIR}/cmake/logoconv_version.h.in
               ${CMAKE_BINARY_DIR}/generated/logoconv_version.h @ONLY)
target_include_directories(logoconv_core PUBLIC ${CMAKE_BINARY_DIR}/generated)

install(TARGETS logoconv logoinspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The metafile player, which the programs load from here (found from their own folder) when
# they first draw a metafile; nothing else is to link it, so it is not in a library folder.
if(TARGET logoconv-metafile)
  install(TARGETS logoconv-metafile LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/logoconv)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian's name for the licence file of a package.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

if(WIN32)
  return()  # The Windows build is packed as a zip by scripts/package.sh.
endif()

# Man pages and the changelog go in compressed with gzip -9n (no name, no time), as Debian
# wants them; the changelog is changelog.gz, that of a package without a Debian revision.
set(LOGOCONV_PACKAGE_MAINTAINER "logoconv developers <logoconv@example.org>" CACHE STRING
    "Maintainer named in the Debian package and its changelog")
string(TIMESTAMP LOGOCONV_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian-changelog.in
               ${CMAKE_BINARY_DIR}/package/debian-changelog @ONLY)
find_program(LOGOCONV_GZIP gzip REQUIRED)
set(LOGOCONV_COMPRESSED "")
foreach(doc man/logoconv.1 man/logoinspect.1 changelog)
  get_filename_component(doc_name ${doc} NAME)
  if(doc STREQUAL "changelog")
    set(doc_source ${CMAKE_BINARY_DIR}/package/debian-changelog)
    set(doc_name changelog)
  else()
    set(doc_source ${CMAKE_SOURCE_DIR}/${doc})
  endif()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/${doc_name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${doc_source} ${CMAKE_BINARY_DIR}/package/${doc_name}
    COMMAND ${LOGOCONV_GZIP} -9nf ${CMAKE_BINARY_DIR}/package/${doc_name}
    DEPENDS ${doc_source} VERBATIM)
  list(APPEND LOGOCONV_COMPRESSED ${CMAKE_BINARY_DIR}/package/${doc_name}.gz)
endforeach()
add_custom_target(logoconv_docs ALL DEPENDS ${LOGOCONV_COMPRESSED})
# Whatever builds the tools also makes the pages, so that an install never lacks them.
add_dependencies(logoconv logoconv_docs)
install(FILES ${CMAKE_BINARY_DIR}/package/logoconv.1.gz ${CMAKE_BINARY_DIR}/package/logoinspect.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# bash completion, where bash-completion looks for a command's file when it is first typed.
install(FILES ${CMAKE_SOURCE_DIR}/completions/logoconv ${CMAKE_SOURCE_DIR}/completions/logoinspect
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The CMake package: find_package(logoconv) gives logoconv::logoconv, logoconv::logoinspect
# and logoconv_add_logo(). It holds no compiled code, so it lives under share and fits any
# architecture; its paths are worked out from where it lies, so the install can be moved.
include(CMakePackageConfigHelpers)
set(LOGOCONV_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_DATADIR}/cmake/logoconv)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/logoconv-config.cmake.in
  ${CMAKE_BINARY_DIR}/package/logoconv-config.cmake
  INSTALL_DESTINATION ${LOGOCONV_CMAKE_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_BINDIR
  NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/logoconv-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/package/logoconv-config.cmake
              ${CMAKE_BINARY_DIR}/package/logoconv-config-version.cmake
              ${CMAKE_SOURCE_DIR}/cmake/logoconv-add-logo.cmake
              ${CMAKE_SOURCE_DIR}/cmake/logoconv-make-logo.cmake
        DESTINATION ${LOGOCONV_CMAKE_PACKAGE_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME logoconv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${LOGOCONV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns a picture into a boot-logo file for bootloaders")
set(CPACK_PACKAGE_DESCRIPTION
    "logoconv decodes one picture file and writes a boot-logo file for bootloaders:\n\
a 32-byte little-endian header with size, pixel format, screen position and an\n\
additive checksum, the pixels packed as RGB565, RGB888 or XRGB8888, and zero\n\
fill to a multiple of 512 bytes. logoinspect checks such a file, shows the\n\
picture it holds as a PNG and compares it with its source.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
