# Run after the test executable is linked: lists its tests and writes a CTest file with one CTest
# test per group of at most GROUP_SIZE tests of one suite, each group one process.
#
# A process of the suite costs far more to start than most of its tests take (the sanitizers' start,
# the process's own X server, JUCE's set-up), so a test a process made the sanitizer runs mostly
# start-up. A suite's tests are written to run one after another in one process (as a developer
# runs them with --gtest_filter=Suite.*); groups keep a failing test's name in the output.
#
# A suite whose tests each take minutes in a slow tree (the product editor's, which open and paint a
# whole editor, under the thread sanitizer) would take one process past any time-out: SOLO names
# such suites, whose tests run one to a process. Those start first (a high COST), so that a parallel
# run does not end waiting for them.
#
# Variables: EXE (the test executable), OUT (the file to write), GROUP_SIZE, TIMEOUT (seconds per
# group), EXCLUDE (a regular expression of "Suite.Test" names left out; may be empty), SOLO (a
# regular expression of suite names; may be empty).

execute_process (COMMAND "${EXE}" --gtest_list_tests
                 OUTPUT_VARIABLE listing
                 RESULT_VARIABLE result
                 TIMEOUT 300)

if (NOT result EQUAL 0)
    message (FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${listing}")
endif()

# A listing line never holds a semicolon that matters, but CMake's lists would split it.
string (REPLACE ";" "," listing "${listing}")
string (REPLACE "\n" ";" lines "${listing}")

set (suites "")
set (suite "")

foreach (line IN LISTS lines)
    # "  # GetParam() = ..." and "  # TypeParam = ..." annotate a name; they are not part of it.
    string (REGEX REPLACE "  +#.*$" "" line "${line}")

    if (line MATCHES "^([^ ].*)\\.$")
        set (suite "${CMAKE_MATCH_1}")
        string (MAKE_C_IDENTIFIER "${suite}" key)
        list (APPEND suites "${suite}")
        set ("tests_${key}" "")
    elseif (line MATCHES "^  +([^ ]+)$" AND NOT suite STREQUAL "")
        set (name "${CMAKE_MATCH_1}")

        if (NOT EXCLUDE STREQUAL "" AND "${suite}.${name}" MATCHES "${EXCLUDE}")
            continue()
        endif()

        string (MAKE_C_IDENTIFIER "${suite}" key)
        list (APPEND "tests_${key}" "${suite}.${name}")
    endif()
endforeach()

set (script "")
set (count 0)

foreach (suite IN LISTS suites)
    string (MAKE_C_IDENTIFIER "${suite}" key)
    list (LENGTH "tests_${key}" size)

    if (size EQUAL 0)
        continue()
    endif()

    set (group_size ${GROUP_SIZE})
    set (properties "ENVIRONMENT GK_TEST_RUN=1 TIMEOUT ${TIMEOUT}")

    if (NOT SOLO STREQUAL "" AND suite MATCHES "^(${SOLO})$")
        set (group_size 1)
        string (APPEND properties " COST 1000")
    endif()

    math (EXPR groups "(${size} + ${group_size} - 1) / ${group_size}")
    set (index 0)
    set (part 1)

    while (index LESS size)
        set (filter "")
        set (taken 0)

        while (index LESS size AND taken LESS group_size)
            list (GET "tests_${key}" ${index} test)
            string (APPEND filter ":${test}")
            math (EXPR index "${index} + 1")
            math (EXPR taken "${taken} + 1")
        endwhile()

        string (SUBSTRING "${filter}" 1 -1 filter)

        if (group_size EQUAL 1)
            set (title "${filter}")
        elseif (groups EQUAL 1)
            set (title "${suite}")
        else()
            set (title "${suite}/part${part}of${groups}")
        endif()

        string (APPEND script
                "add_test ([=[${title}]=] [=[${EXE}]=] [=[--gtest_filter=${filter}]=])\n"
                "set_tests_properties ([=[${title}]=] PROPERTIES ${properties})\n")
        math (EXPR part "${part} + 1")
        math (EXPR count "${count} + 1")
    endwhile()
endforeach()

file (WRITE "${OUT}" "${script}")
message (STATUS "${count} test groups written to ${OUT}")
