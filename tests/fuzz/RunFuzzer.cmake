# Runs one libFuzzer target on a fresh corpus of seeds, for a bounded time
# or up to a number of executions, and fails on any finding: a crash, a
# failed check, a leak, a sanitizer report, an input slower than TIMEOUT
# seconds or memory growth. The figures of a run (executions, time,
# coverage, features, corpus) are printed as one line and kept in
# WORK/summary.tsv for scripts/fuzz-summary; libFuzzer's own log is
# WORK/fuzz.log, and on a finding its report is printed.
#   cmake -DNAME=<name> -DFUZZER=<exe> -DWORK=<dir> (-DSECONDS=<n> | -DRUNS=<n>)
#         [-DSEEDER=<exe> -DSEED_KIND=<kind>] [-DSEED_DIR=<dir>] -P RunFuzzer.cmake
# The corpus is filled by `SEEDER SEED_KIND <corpus>` and with copies of the
# files in SEED_DIR. KETTLOR_FUZZ_SECONDS in the environment overrides
# SECONDS.

if(DEFINED ENV{KETTLOR_FUZZ_SECONDS} AND NOT "$ENV{KETTLOR_FUZZ_SECONDS}" STREQUAL "")
    set(SECONDS "$ENV{KETTLOR_FUZZ_SECONDS}")
endif()
if(NOT TIMEOUT)
    set(TIMEOUT 25)
endif()
if(RUNS)
    set(_bound -runs=${RUNS})
    set(_how "up to ${RUNS} executions")
elseif(SECONDS)
    set(_bound -max_total_time=${SECONDS})
    set(_how "for ${SECONDS} s")
else()
    message(FATAL_ERROR "RunFuzzer: SECONDS or RUNS is needed")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/artifacts")

if(SEEDER)
    execute_process(COMMAND "${SEEDER}" ${SEED_KIND} "${WORK}/corpus" RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "${SEEDER} failed (${_rc})")
    endif()
endif()
if(SEED_DIR)
    file(GLOB _files "${SEED_DIR}/*")
    file(COPY ${_files} DESTINATION "${WORK}/corpus")
endif()
file(GLOB _seeds "${WORK}/corpus/*")
list(LENGTH _seeds _seedCount)
if(_seedCount EQUAL 0)
    message(FATAL_ERROR "${NAME}: no seeds")
endif()

set(_log "${WORK}/fuzz.log")
message("${NAME}: fuzzing ${_how} from ${_seedCount} seeds, log in ${_log}")
execute_process(
    COMMAND "${FUZZER}"
        ${_bound}
        -timeout=${TIMEOUT}
        -rss_limit_mb=2048
        -print_final_stats=1
        "-artifact_prefix=${WORK}/artifacts/"
        "${WORK}/corpus"
    WORKING_DIRECTORY "${WORK}"
    OUTPUT_FILE "${_log}"
    ERROR_FILE "${_log}"
    RESULT_VARIABLE _rc)

file(READ "${_log}" _text)
if(NOT _rc EQUAL 0)
    # The report without libFuzzer's progress lines ('#' first) and the
    # functions each new input reached.
    string(REGEX REPLACE "(^|\n)(#|\tNEW_FUNC)[^\n]*" "" _report "${_text}")
    file(GLOB _found "${WORK}/artifacts/*")
    message("${_report}")
    message(FATAL_ERROR "${NAME}: a finding (exit ${_rc}); the input: ${_found}; the whole log: ${_log}")
endif()

# libFuzzer's closing lines:
#   #1575049 DONE   cov: 2140 ft: 2959 corp: 164/3475b lim: 4096 exec/s: 75002 rss: 279Mb
#   Done 1575049 runs in 21 second(s)
#   stat::number_of_executed_units: 1575049
macro(_figure var regex)
    if(_text MATCHES "${regex}")
        set(${var} "${CMAKE_MATCH_1}")
    else()
        message(FATAL_ERROR "${NAME}: no '${regex}' in ${_log}")
    endif()
endmacro()
_figure(_runs "stat::number_of_executed_units: *([0-9]+)")
_figure(_rate "stat::average_exec_per_sec: *([0-9]+)")
_figure(_rss "stat::peak_rss_mb: *([0-9]+)")
_figure(_seconds "\nDone [0-9]+ runs in ([0-9]+) second")
_figure(_seedCov "INITED cov: ([0-9]+)")
_figure(_done "\n#[0-9]+[ \t]+DONE[ \t]+([^\n]*)")
if(NOT _done MATCHES "cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+)/([0-9]+[A-Za-z]*)")
    message(FATAL_ERROR "${NAME}: cannot read '${_done}' in ${_log}")
endif()
set(_cov ${CMAKE_MATCH_1})
set(_ft ${CMAKE_MATCH_2})
set(_corpus ${CMAKE_MATCH_3})
set(_corpusBytes ${CMAKE_MATCH_4})

string(JOIN "\t" _row ${NAME} ${_runs} ${_seconds} ${_rate} ${_cov} ${_ft} ${_corpus} ${_corpusBytes}
    ${_seedCount} ${_seedCov} ${_rss})
file(WRITE "${WORK}/summary.tsv" "${_row}\n")
message("${NAME}: ${_runs} executions in ${_seconds} s (${_rate}/s), coverage ${_cov} edges "
    "(seeds ${_seedCov}), ${_ft} features, corpus ${_corpus} inputs ${_corpusBytes} "
    "from ${_seedCount} seeds, peak RSS ${_rss} MB, no finding")
