# Corpus runs of the QA oracle (CTest label "corpus"): qa_oracle over the
# PDF/UA-1 and PDF/UA-2 corpora, each report then compared with the committed
# baseline of per-file verdicts (qa/check-baseline.py), so that any verdict
# that gets worse fails the test.
#
# Every gate of the oracle is on: any fired gate fails CI. ON makes the gates
# diagnostic only (the baseline comparison still catches regressions).
set(QA_ORACLE_ALLOW_FAILURES OFF)

if(TARGET qa_oracle)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(_qa_dir ${CMAKE_CURRENT_LIST_DIR})
  set(_qa_reports ${CMAKE_BINARY_DIR}/qa-reports)
  file(MAKE_DIRECTORY ${_qa_reports})
  set(_qa_allow)
  if(QA_ORACLE_ALLOW_FAILURES)
    set(_qa_allow --allow-failures)
  endif()
  foreach(_flavour ua1 ua2)
    string(TOUPPER ${_flavour} _upper)
    string(REPLACE "UA" "UA-" _part ${_upper})
    add_test(NAME corpus.oracle.${_flavour}
      COMMAND ${Python3_EXECUTABLE} ${_qa_dir}/check-baseline.py run
        --oracle $<TARGET_FILE:qa_oracle>
        --corpus ${_qa_dir}/corpus/verapdf-corpus/PDF_${_part}
        --flavour ${_flavour}
        --report ${_qa_reports}/corpus_${_flavour}.json
        --baseline ${_qa_dir}/baseline-${_flavour}.json
        --timeout 3000
        ${_qa_allow})
    set_tests_properties(corpus.oracle.${_flavour} PROPERTIES
      LABELS corpus
      TIMEOUT 3300
      COST 800
      ENVIRONMENT "TARVIK_ENGINE_JAR=${PROJECT_SOURCE_DIR}/engine/target/tarvik-engine-all.jar")
  endforeach()
endif()

# The baseline check's own tests.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME qa.check_baseline
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_check_baseline.py)
  set_tests_properties(qa.check_baseline PROPERTIES LABELS unit TIMEOUT 120)
endif()
