# solver tests: nightrun-level solve and check --reach, their scripts replayed
nightrun_test(solver_tests
  SOURCES solver/solver_test.cpp
  LIBS nightrun_world)
add_dependencies(solver_tests nightrun-level nightrun-replay nightrun_data)
