# Sync points, transactors, events and jobclasses.
N_users = 4
ASSIGN rendezvous_timeout TO sync_points: "login", "logout" = 60, 120
ASSIGN min_release_delay TO sync_points: ALL = 100
ASSIGN max_release_delay TO sync_points: "login" = 500
ASSIGN trans_type TO transactors: "orders", "browse" = "COORDINATED_TOTALRATE", "INDEPENDENT"
ASSIGN trans_rate TO transactors: ALL = 30
ASSIGN trans_rate_unit TO transactors: "orders" = "MINUTES"
ASSIGN iat_dist TO transactors: "orders", "browse" = "UNIFORM", "CONSTANT"
ASSIGN iat_pct_range TO transactors: "orders" = 20
ASSIGN tasks TO jobclasses: { buyer = [SYC("login") ; TRANSACTOR "orders" (delay(100) ; delay(200)) ; EVENT("bought")]
                              viewer = [DEPENDENCY("bought") ; TRANSACTOR "browse" (delay(300) | delay(400))] }
ASSIGN jobclasses TO users: 1 THRU 2, 3 THRU 4 = buyer, buyer, viewer, viewer
