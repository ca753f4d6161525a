# Runs one libFuzzer target for a bounded time on a fresh corpus that the
# seed writer fills with the golden frames. Fails when the seeds cannot be
# written or the fuzzer stops on a crash, a leak, a sanitizer report or
# memory growth.
#   cmake -DFUZZER=<exe> -DSEEDER=<exe> -DWORK=<dir> -DSECONDS=<n> -P RunFuzzer.cmake

if(DEFINED ENV{KETTLOR_FUZZ_SECONDS} AND NOT "$ENV{KETTLOR_FUZZ_SECONDS}" STREQUAL "")
    set(SECONDS "$ENV{KETTLOR_FUZZ_SECONDS}")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/artifacts")

execute_process(COMMAND "${SEEDER}" "${WORK}/corpus" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${SEEDER} failed (${_rc})")
endif()
file(GLOB _seeds "${WORK}/corpus/*")
list(LENGTH _seeds _count)
if(_count EQUAL 0)
    message(FATAL_ERROR "${SEEDER} wrote no seeds")
endif()

execute_process(
    COMMAND "${FUZZER}"
        -max_total_time=${SECONDS}
        -rss_limit_mb=2048
        -print_final_stats=1
        "-artifact_prefix=${WORK}/artifacts/"
        "${WORK}/corpus"
    WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE _rc)

if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${FUZZER} failed (${_rc}); the input is in ${WORK}/artifacts")
endif()
