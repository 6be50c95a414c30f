# Install rules for what surrounds the binaries (manual pages, bash completion,
# the workbook template) and the Debian package that carries them all.
# Included from the root CMakeLists.txt after src/, so that every executable
# target is known here.

include(GNUInstallDirs)

set(LTM_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/ltm-provision")
set(LTM_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")

# The binaries install themselves (src/CMakeLists.txt); each companion brings
# its manual page once the build defines it.
set(LTM_COMMANDS ltm-provision)
foreach(companion ltm-provision-plan ltm-provision-check ltm-provision-resume
                  ltm-provision-verify ltm-provision-undo ltm-provision-save
                  ltm-provision-apply)
  if(TARGET ${companion})
    list(APPEND LTM_COMMANDS ${companion})
  endif()
endforeach()
set(LTM_PAGES ${LTM_COMMANDS})

# Manual pages go out compressed, as Debian ships them; gzip -n leaves the
# name and time out of the header so that the same page gives the same bytes.
# They are compressed while configuring, so that installing needs no build
# step beyond the binaries; an edited page reconfigures the build.
find_program(LTM_GZIP gzip)
foreach(page IN LISTS LTM_PAGES)
  set(source "${PROJECT_SOURCE_DIR}/man/${page}.1")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  set(installed "${source}")
  if(LTM_GZIP)
    set(compressed "${PROJECT_BINARY_DIR}/man/${page}.1.gz")
    file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/man")
    execute_process(COMMAND "${LTM_GZIP}" -9 -n -c "${source}"
                    OUTPUT_FILE "${compressed}" RESULT_VARIABLE gzip_status)
    if(gzip_status EQUAL 0)
      set(installed "${compressed}")
    endif()
  endif()
  install(FILES "${installed}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endforeach()

# bash-completion loads a command's completion from the file named after the
# command, so the one script is installed under every command's name.
foreach(command ltm-provision ltm-provision-plan ltm-provision-check ltm-provision-resume
                ltm-provision-verify ltm-provision-undo ltm-provision-save ltm-provision-apply)
  install(FILES "${PROJECT_SOURCE_DIR}/completion/ltm-provision.bash"
          DESTINATION "${LTM_COMPLETION_DIR}" RENAME ${command})
endforeach()

install(FILES "${PROJECT_SOURCE_DIR}/examples/template.xlsx" DESTINATION "${LTM_DOC_DIR}")

# Debian's machine-readable copyright file; it points to the license text in
# /usr/share/common-licenses rather than carrying a copy.
install(FILES "${PROJECT_SOURCE_DIR}/cmake/copyright" DESTINATION "${LTM_DOC_DIR}")

# The Ansible collection, where ansible-core looks without being told
# (COLLECTIONS_PATHS ends in /usr/share/ansible/collections), so that
# ansible-doc and playbooks find ltm_provision.ltm once the package is in. Its
# modules find the commands on PATH. Only what ansible-galaxy would build goes
# in: the build_ignore patterns of galaxy.yml stay out, and the project's
# LICENSE goes beside galaxy.yml, where a built collection carries it.
set(LTM_COLLECTION_SOURCE "${PROJECT_SOURCE_DIR}/ansible/ansible_collections/ltm_provision/ltm")
set(LTM_COLLECTION_DIR
    "${CMAKE_INSTALL_DATADIR}/ansible/collections/ansible_collections/ltm_provision/ltm")
install(FILES "${LTM_COLLECTION_SOURCE}/README.md" "${LTM_COLLECTION_SOURCE}/galaxy.yml"
              "${PROJECT_SOURCE_DIR}/LICENSE"
        DESTINATION "${LTM_COLLECTION_DIR}")
install(DIRECTORY "${LTM_COLLECTION_SOURCE}/meta" "${LTM_COLLECTION_SOURCE}/plugins"
        DESTINATION "${LTM_COLLECTION_DIR}"
        PATTERN "__pycache__" EXCLUDE
        PATTERN "*.pyc" EXCLUDE
        PATTERN "*.tar.gz" EXCLUDE)

# Installing and packaging take the binaries as they are built; they do not
# build the whole tree first (tests included), so that `cmake --install` and
# cpack work in a build directory where only the shipped targets were built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The Debian package: cpack -G DEB in the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ltm-provision)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "ltm-provision maintainers <ltm-provision@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "provision F5 BIG-IP pools and virtual servers from an XLSX workbook")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ltm-provision reads one worksheet of a workbook, one row per virtual server,\n\
and creates on the device, through its iControl REST interface over HTTPS,\n\
the pool and then the virtual server of every row, one transaction a row.\n\
ltm-provision-plan prints the requests a workbook would send, without\n\
contacting any device; ltm-provision-check has the device judge every row\n\
in validate-only transactions, changing nothing; ltm-provision-resume\n\
continues a stopped run from a given worksheet row; ltm-provision-verify\n\
compares what the device holds with every row; ltm-provision-undo removes\n\
the rows of a workbook, the last first, once each is verified;\n\
ltm-provision-save saves the device's configuration and syncs it to the\n\
device group's peer; ltm-provision-apply brings the device to the workbook,\n\
creating only the rows it lacks, so that a second apply changes nothing.\n\
The Ansible collection ltm_provision.ltm runs these commands from playbooks.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Certificates are checked against the system's trust store.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
# Only the collection needs Ansible; the commands run without it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ansible-core)

# Runtime dependencies: computed from the binaries by dpkg-shlibdeps (dpkg-dev)
# when it is there, otherwise the libraries the binaries link, named by hand.
find_program(LTM_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(LTM_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libcurl4, libexpat1, zlib1g, libssl3")
endif()

include(CPack)
