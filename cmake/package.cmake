# The Debian package (scripts/package): the installed files under /usr, whatever prefix the
# build was configured with, and the dependencies read from the binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
# Packaging takes what the build made (scripts/package builds first) instead of building every
# test program on the way, which a small machine would spend many minutes on.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME tessivo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Rewrite the selected text in place with a language model")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Select text in any application and press a global shortcut (Alt+J by default): Tessivo\n\
sends it with your prompt to the language-model provider you chose and pastes the rewrite over\n\
the selection, or shows it in a small window when it cannot paste. Other programs reach it\n\
over D-Bus, and the tessivo-polish client does the same for scripts.")
set(CPACK_PACKAGE_CONTACT "Tessivo developers <tessivo@corvane.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The D-Bus service file names the installed program, so the install step must see the final
# prefix (/usr) and stage the files through DESTDIR instead of a prefix of its own.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
