# Read by ctest: one entry for each test of each GoogleTest program in
# KESTRIN_GTEST_PROGRAMS, as its --gtest_list_tests names it. An entry is
# skipped when its program ends with 77 (every test it ran was skipped, see
# gtest_main.cpp), never because of what it printed: a failing test whose
# output held "[  SKIPPED ]" would pass for skipped.
foreach(program IN LISTS KESTRIN_GTEST_PROGRAMS)
  get_filename_component(program_name "${program}" NAME)
  if(NOT EXISTS "${program}")
    # Not built yet: an entry that fails and says so.
    add_test("${program_name}.not_built" "${program}")
    continue()
  endif()
  execute_process(COMMAND "${program}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 60)
  if(NOT listed EQUAL 0)
    add_test("${program_name}.listing" "${program}" --gtest_list_tests)
    continue()
  endif()
  # The comments name parameters and types and may hold anything; names do not.
  string(REGEX REPLACE " *#[^\n]*" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([A-Za-z0-9_/]+)$" AND NOT suite STREQUAL "")
      set(name "${suite}.${CMAKE_MATCH_1}")
      add_test("${name}" "${program}" "--gtest_filter=${name}")
      set_tests_properties("${name}" PROPERTIES SKIP_RETURN_CODE 77
                           WORKING_DIRECTORY "${KESTRIN_GTEST_DIRECTORY}")
      if(name MATCHES "(^|[./])DISABLED_")
        set_tests_properties("${name}" PROPERTIES DISABLED TRUE)
      endif()
    endif()
  endforeach()
endforeach()
