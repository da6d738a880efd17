# Where `cmake --install` puts TARN on Linux, and the Debian package CPack makes of it:
#   lib/lxvst/           the VST 2 plug-ins (the folder Linux hosts scan for them)
#   lib/lv2/             the LV2 bundles
#   lib/vst3/            the VST 3 bundle TARN.vst3
#   lib/clap/            tarn.clap, the CLAP plug-ins (the folder CLAP hosts scan)
#   bin/                 tarn-render, its manual page in share/man/man1/
#   share/tarn/responses/  the response library the build makes
#   share/doc/tarn/      README.md and LICENSE, with the copyright file and changelog.gz
#                        Debian wants there
# `cmake --build <tree> --target package` makes the package; scripts/package-deb.sh
# builds, checks and tries it. The Windows zip comes from scripts/package-windows.sh.
#
# A new product is one line at the end of this file:
#   tarn_install_plugin(tarn-zero)         a VST 2 plug-in target, into lib/lxvst/
#   tarn_install_bundle(tarn.lv2 TARGETS tarn_lv2 tarn_lv2_ui)
#                                          an LV2 bundle folder of the build tree and its
#                                          shared objects, into lib/lv2/
#   tarn_install_clap(tarn-clap)           a CLAP library target, into lib/clap/
if(WIN32)
  return()
endif()

include(GNUInstallDirs)

# Everything `cmake --install` puts in place, built by one target:
#   cmake --build <tree> --target tarn-products && cmake --install <tree>
# Every install rule below adds what it installs to it.
add_custom_target(tarn-products ALL)
# An install from a tree that has not built it says so first, rather than failing on
# the first missing file.
install(CODE "
  if(NOT EXISTS \"${CMAKE_BINARY_DIR}/tarn-products.stamp\")
    message(FATAL_ERROR \"TARN: build the products first: cmake --build ${CMAKE_BINARY_DIR} --target tarn-products\")
  endif()")

# Plug-ins keep their places in lib/ on every distribution: hosts look in
# <prefix>/lib/lxvst and <prefix>/lib/lv2, not in a multiarch folder.
set(TARN_VST2_DIR lib/lxvst)
set(TARN_LV2_DIR lib/lv2)
set(TARN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tarn)

# A VST 2 plug-in target: its shared object into lib/lxvst/, without the execute
# bits (a plug-in is loaded, never run).
function(tarn_install_plugin target)
  add_dependencies(tarn-products ${target})
  install(TARGETS ${target} LIBRARY DESTINATION ${TARN_VST2_DIR}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# A CLAP library target: into lib/clap/, as a plug-in is installed.
function(tarn_install_clap target)
  add_dependencies(tarn-products ${target})
  install(TARGETS ${target} LIBRARY DESTINATION lib/clap
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# An LV2 bundle: `bundle` is a folder of the build tree (relative to its top, say
# tarn.lv2) that the build fills with the plug-in, its UI and its .ttl files; TARGETS
# names the bundle's shared objects, which are installed as targets (so that the package
# strips them) and lose their execute bits as above.
function(tarn_install_bundle bundle)
  cmake_parse_arguments(ARG "" "" "TARGETS" ${ARGN})
  if(NOT IS_ABSOLUTE ${bundle})
    set(bundle ${CMAKE_BINARY_DIR}/${bundle})
  endif()
  get_filename_component(name ${bundle} NAME)
  install(DIRECTORY ${bundle} DESTINATION ${TARN_LV2_DIR}
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
          DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
          PATTERN "*.so" EXCLUDE PATTERN "*.stamp" EXCLUDE PATTERN "responses" EXCLUDE)
  # The bundle's responses/ folder (its presets name files there) is a link to the
  # installed library.
  file(RELATIVE_PATH library /${TARN_LV2_DIR}/${name} /${CMAKE_INSTALL_DATADIR}/tarn/responses)
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TARN_LV2_DIR}/${name}")
  install(CODE "file(MAKE_DIRECTORY \"${installed}\")
    file(CREATE_LINK ${library} \"${installed}/responses\" SYMBOLIC)")
  if(ARG_TARGETS)
    add_dependencies(tarn-products ${ARG_TARGETS})
    install(TARGETS ${ARG_TARGETS} LIBRARY DESTINATION ${TARN_LV2_DIR}/${name}
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endfunction()

# tarn-render and its manual page, compressed as Debian wants manual pages.
install(TARGETS tarn-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
add_dependencies(tarn-products tarn-render)
find_program(TARN_GZIP gzip REQUIRED)
set(man ${CMAKE_BINARY_DIR}/man/tarn-render.1.gz)
add_custom_command(OUTPUT ${man}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND ${TARN_GZIP} -9n -c ${TARN_ROOT}/tools/tarn-render.1 > ${man}
  DEPENDS ${TARN_ROOT}/tools/tarn-render.1
  COMMENT "Compressing the manual page of tarn-render")
add_custom_target(tarn_man ALL DEPENDS ${man})
add_dependencies(tarn-products tarn_man)
install(FILES ${man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The response library, made by the build (tools/CMakeLists.txt).
install(DIRECTORY ${TARN_RESPONSE_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tarn/responses
        FILES_MATCHING PATTERN "*.wav")
add_dependencies(tarn-products tarn_response_files)

install(FILES ${TARN_ROOT}/README.md ${TARN_ROOT}/LICENSE DESTINATION ${TARN_DOC_DIR})

# The Debian package. Its run-time dependencies come from dpkg-shlibdeps (the C
# library, libX11, and the C++ runtime of tarn-render); the plug-ins carry their C++
# runtime inside.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the TARN developers")
set(CPACK_PACKAGE_CONTACT "TARN developers <tarn@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo convolution reverb plug-in with a library of responses")
set(CPACK_PACKAGE_DESCRIPTION
  "TARN convolves stereo audio with an impulse response read from a file and\n"
  "mixes the delayed dry signal with the reverberated one. The response can be\n"
  "shaped (predelay, attack, decay, length, stereo widths, an eight-point EQ).\n"
  "\n"
  "The package holds:\n"
  " - the VST 2 plug-ins TARN, with a fixed latency of 16384 samples, and\n"
  "   TARN Zero, with none, for monitoring while recording;\n"
  " - the LV2 plug-ins TARN, with no latency, and TARN Fixed Latency, with the\n"
  "   engine of the VST 2 TARN, and their editor;\n"
  " - the VST 3 plug-ins TARN and TARN Zero, and the CLAP plug-ins TARN and\n"
  "   TARN Zero, the same two engines;\n"
  " - tarn-render, a command-line host that renders WAV files through them;\n"
  " - a library of responses made by code: a small room, a studio, a chamber,\n"
  "   a hall, a large church and a plate.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The editor's open-file dialog on Linux is one of these programs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity | kdialog")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${TARN_ROOT}/cmake/debian/without-ldconfig.cmake)
set(CPACK_SOURCE_GENERATOR "")

# Debian's own documents: the copyright file (the licence in Debian's format, made
# from LICENSE) and the changelog, compressed.
set(debian ${CMAKE_BINARY_DIR}/debian-doc)
file(READ ${TARN_ROOT}/LICENSE licence)
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" terms "${licence}")
string(REGEX REPLACE "\n+$" "" terms "${terms}")
string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REGEX REPLACE "\n" "\n " terms "${terms}")
file(WRITE ${debian}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: tarn\n"
  "Upstream-Contact: ${CPACK_PACKAGE_CONTACT}\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 the TARN developers\n"
  "License: Expat\n"
  " ${terms}\n")
add_custom_command(OUTPUT ${debian}/changelog.gz
  COMMAND ${TARN_GZIP} -9n -c ${TARN_ROOT}/cmake/debian/changelog > ${debian}/changelog.gz
  DEPENDS ${TARN_ROOT}/cmake/debian/changelog
  COMMENT "Compressing the Debian changelog")
add_custom_target(tarn_debian_doc ALL DEPENDS ${debian}/changelog.gz)
add_dependencies(tarn-products tarn_debian_doc)
install(FILES ${debian}/copyright ${debian}/changelog.gz DESTINATION ${TARN_DOC_DIR})

include(CPack)

tarn_install_plugin(tarn)
tarn_install_plugin(tarn-zero)
tarn_install_bundle(tarn.lv2 TARGETS tarn_lv2 tarn_lv2_ui)
# The VST 3 bundle in lib/vst3/, where Linux hosts look: its moduleinfo.json, and the
# module installed as a target (stripped by the package, without execute bits).
add_dependencies(tarn-products tarn_vst3_module)
install(FILES ${TARN_VST3_BUNDLE}/Contents/Resources/moduleinfo.json
        DESTINATION lib/vst3/TARN.vst3/Contents/Resources
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS tarn_vst3_module
        LIBRARY DESTINATION lib/vst3/TARN.vst3/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
tarn_install_clap(tarn-clap)

# The mark that the products were built, which the install's first step looks for; it is
# made after everything the products' target depends on.
add_custom_command(TARGET tarn-products POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/tarn-products.stamp)
