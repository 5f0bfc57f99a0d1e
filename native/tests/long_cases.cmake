# Read by ctest after the discovered cases: the longest cases start first, so that with few
# cores none of them is left running alone at the end. A later run orders by the times
# ctest measured (Testing/Temporary/CTestCostData.txt); a fresh build has none.
set_tests_properties(
  JsonReaderEquivalence.WorkspacesGiveThePreviousVerdictsWhereEachDocumentCheckDecides
  BoundedJsonVectors.EveryCaseGivesItsNativeResult
  ValidationVectors.WorkspacesAtTheValueLimit
  BoundedJsonVectors.ValueCountsAndDepths
  WorkspaceCrash.AKilledWriterLeavesAValidStoredRevision
  JsonReaderEquivalence.SeededMutationsGiveThePreviousVerdictsAndValues
  JsonReaderEquivalence.SharedVectorsGiveThePreviousVerdictsAndValues
  ValidationVectors.DocumentFiles
  ValidationVectors.Workspaces
  PROPERTIES COST 1000)
