# Run by CPack on the staged files of the Debian package: Debian's zsh reads
# the completions of packages from vendor-completions rather than
# site-functions, and Debian ships manual pages compressed.
set(share "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share")
file(RENAME "${share}/zsh/site-functions" "${share}/zsh/vendor-completions")
execute_process(COMMAND gzip -9n "${share}/man/man1/zorvane.1" COMMAND_ERROR_IS_FATAL ANY)
