# Run by CPack after it has made the Debian package. CPack gives every package that
# holds shared objects under /usr/lib a postinst and a postrm that only run ldconfig;
# TARN's shared objects are plug-ins, which the dynamic linker never looks up by name,
# and a postrm would keep a removed package in dpkg's config-files state. The package
# is made again from its own contents without those two scripts.
find_program(dpkg_deb dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${dpkg_deb} --raw-extract ${deb} ${tree} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${deb}")
  endif()
  foreach(script postinst postrm)
    # Only the scripts CPack wrote for ldconfig go; a script of the project's would stay.
    if(EXISTS ${tree}/DEBIAN/${script})
      file(READ ${tree}/DEBIAN/${script} body)
      string(REGEX REPLACE "#[^\n]*\n|set -e\n|if \\[[^\n]*\n|fi\n|[ \t\n]" "" rest "${body}")
      if(rest MATCHES "^(ldconfig)*$")
        file(REMOVE ${tree}/DEBIAN/${script})
      endif()
    endif()
  endforeach()
  execute_process(COMMAND ${dpkg_deb} --root-owner-group --build ${tree} ${deb}
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  file(REMOVE_RECURSE ${tree})
  if(failed)
    message(FATAL_ERROR "cannot build ${deb} again")
  endif()
endforeach()
