# Run by CPack on the staged files of the Debian package: Debian's zsh reads
# the completions of packages from vendor-completions rather than
# site-functions, Debian ships manual pages and changelogs compressed, and
# every package carries its copyright, changelog and lintian overrides.
set(share "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share")
file(RENAME "${share}/zsh/site-functions" "${share}/zsh/vendor-completions")
execute_process(COMMAND gzip -9n "${share}/man/man1/zorvane.1" "${share}/man/man1/zorvane-ssh.1" COMMAND_ERROR_IS_FATAL ANY)

set(doc "${share}/doc/zorvane")
set(overrides "${share}/lintian/overrides/zorvane")
file(MAKE_DIRECTORY "${doc}" "${share}/lintian/overrides")
file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/copyright" "${doc}/copyright")
file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/changelog" "${doc}/changelog")
file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/lintian-overrides" "${overrides}")
file(CHMOD "${doc}/copyright" "${doc}/changelog" "${overrides}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND gzip -9n "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
