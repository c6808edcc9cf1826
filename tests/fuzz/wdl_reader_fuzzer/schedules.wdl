# Every schedule construct: leaves, suffixes, separators, prefixes and
# modifiers, one user each.
N_users = 12
ASSIGN trans_type TO transactors: "t" = "INDEPENDENT"
ASSIGN tasks TO users: {
  1 = [TSIDX(1) ; DELAY(2) ; delay(500) ; DELAY_FROM_START(10) ; DELAY_UNTIL_TOD(43200)]
  2 = [TC_START ; SYC("s") ; EVENT("e") ; DEPENDENCY("e") ; TC_END]
  3 = [TSIDX(1) : 3 ; TSIDX(2) ; TSIDX(3) : *]
  4 = [(TSIDX(1) : WGT(2) | TSIDX(2) | TSIDX(3)) ; TSIDX(4) : WGT(*)]
  5 = [TSIDX(1) : REPS(4) ; TSIDX(3) : TIME(30) ; TSIDX(4) : TIME(2:30) ; TSIDX(5) : TIME(1:02:03) ; TSIDX(2) : REPS(*)]
  6 = [TRANSACTOR "t" (TSIDX(1) ; TSIDX(2)) ; TCIDX(3) (TC_START ; TSIDX(3) ; TC_END)]
  7 = [PRECOND (TSIDX(1) ; TSIDX(2)) ; RANDOM_OR TSIDX(3)]
  8 = [PERMUTE (TSIDX(1) : 1 | TSIDX(2) : 3) : REPS(8)]
  9 = [PARALLEL (TSIDX(1) | TSIDX(2)) ; PARALLEL_MAX_TC_COV (TSIDX(3) | TSIDX(4))]
  10 THRU 11 = [DLB_FREQ[1, 2] (TSIDX(1) | TSIDX(2)) ; DLB_TIME (TSIDX(3) | TSIDX(4))]
  12 = [(1, 2, 3) (TSIDX(1) ; TSIDX(2)) ; (5) TSIDX(3) ; (TSIDX(4) | TSIDX(5)) : 2]
}
