# Read by ctest after the discovered tests (TEST_INCLUDE_FILES): the hundred thousand page
# files take most of the suite's time, so they carry the label "slow" too, which
# scripts/test-all leaves out unless given --slow.
set_tests_properties(ManyFilesTest.AHundredThousandPageFiles PROPERTIES LABELS "hostile;slow")
