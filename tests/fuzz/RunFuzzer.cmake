# Runs one libFuzzer target for a bounded time on a fresh copy of its seed
# corpus, so the corpus in the source tree is never written to. Fails when
# the fuzzer stops on a crash, a leak, a sanitizer report or memory growth.
#   cmake -DFUZZER=<exe> -DCORPUS=<dir> -DWORK=<dir> -DSECONDS=<n> -P RunFuzzer.cmake

if(DEFINED ENV{KETTLOR_FUZZ_SECONDS} AND NOT "$ENV{KETTLOR_FUZZ_SECONDS}" STREQUAL "")
    set(SECONDS "$ENV{KETTLOR_FUZZ_SECONDS}")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/artifacts")
file(GLOB _seeds "${CORPUS}/*")
file(COPY ${_seeds} DESTINATION "${WORK}/corpus")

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
