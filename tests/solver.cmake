# solver tests: nightrun-level solve and check --reach, their scripts replayed,
# and random scripts against its verdicts
nightrun_test(solver_tests
  SOURCES solver/solver_test.cpp solver/verdict_test.cpp solver/moves_test.cpp
  LIBS nightrun_solver)
add_dependencies(solver_tests nightrun-level nightrun-replay nightrun_data)
