# music tests
