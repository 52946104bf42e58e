# The Debian package of what `cmake --install` puts in place: the host program,
# KESTRIN.COM and the manual page. `cpack -G DEB` in the build tree makes it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrin)
# The banner's 1.0b, a test version before 1.0: the tilde sorts it below 1.0.
set(CPACK_PACKAGE_VERSION 1.0~b)
set(CPACK_PACKAGE_CONTACT "Kestrin maintainers <maintainers@users.noreply.c-seed-6073489c.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write an MSA disk image onto a floppy diskette")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Kestrin writes an MSA disk image, stored plainly or run-length packed, onto a\n"
       "diskette through the PC BIOS diskette services, track side by track side.\n"
       "It checks the whole image before it touches the diskette, asks for a\n"
       "go-ahead, shows its progress and asks Abort, Retry or Ignore when a write\n"
       "keeps failing. It writes diskette image files, Linux floppy devices and\n"
       "USB floppy drives. The DOS program KESTRIN.COM, made from the same\n"
       "sources, comes with it for copying onto a DOS machine.")
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The C++ runtime is linked in; dpkg-shlibdeps finds the C library it needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
