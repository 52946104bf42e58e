# The sources of the program, named once for every build that takes them:
# the host program, KESTRIN.COM, the unit tests, the fuzz targets, the
# benchmarks and tools/check_freestanding (which ctest hands the core's
# sources); and the stand-in platform they run the core over.
#
# Include it with KESTRIN_TOP set to the top of the source tree. Each folder
# is globbed on its own, so that the link order, and with it KESTRIN.COM's
# layout, stays the same from one folder to the next.

# The core, freestanding: the same sources for the host and the DOS build,
# from the top of the layers down.
set(KESTRIN_CORE_FOLDERS control image floppy console common)
set(KESTRIN_CORE_SOURCES)
foreach(folder ${KESTRIN_CORE_FOLDERS})
  file(GLOB sources CONFIGURE_DEPENDS ${KESTRIN_TOP}/${folder}/*.cpp)
  list(APPEND KESTRIN_CORE_SOURCES ${sources})
endforeach()

# The POSIX platform, without its entry point; drive_safety/ is its check and
# hold of the drives.
file(GLOB KESTRIN_HOST_SOURCES CONFIGURE_DEPENDS ${KESTRIN_TOP}/platform/host/*.cpp
     ${KESTRIN_TOP}/platform/host/drive_safety/*.cpp)
set(KESTRIN_HOST_MAIN ${KESTRIN_TOP}/platform/host/main_host.cpp)
list(REMOVE_ITEM KESTRIN_HOST_SOURCES ${KESTRIN_HOST_MAIN})

# The path rules alone, for the builds that bring their own stand-in for the
# rest of the platform.
set(KESTRIN_HOST_PATH_RULES ${KESTRIN_TOP}/platform/host/path_rules_host.cpp)
set(KESTRIN_DOS_PATH_RULES ${KESTRIN_TOP}/platform/dos/path_rules_dos.cpp)

# The real-mode DOS platform, its entry point included.
file(GLOB KESTRIN_DOS_SOURCES CONFIGURE_DEPENDS ${KESTRIN_TOP}/platform/dos/*.cpp
     ${KESTRIN_TOP}/platform/dos/*.S)

# The stand-in platform of the unit tests, the fuzz targets and the
# benchmarks, one file pair per service; include tests/ to use it.
set(KESTRIN_STAND_IN_SOURCES)
foreach(service platform console keys command_line files bios_disk process_end reason_channel)
  list(APPEND KESTRIN_STAND_IN_SOURCES ${KESTRIN_TOP}/tests/support/fake_${service}.cpp)
endforeach()
