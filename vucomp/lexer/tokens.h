// Token numbers of the VU language: the numbers the lexer returns and the
// grammar pins with "%token NAME number". Characters stand for themselves
// (1-255), 0 ends the source; the named tokens are numbered from 258 on.
#pragma once

#include <cstddef>

// The named tokens in their fixed order; each takes the next number from
// 258. New tokens go at the end, so stored numbers never move.
#define VU_TOKEN_LIST(X)                                                                                               \
    /* literals */                                                                                                     \
    X(NUMBER)                                                                                                          \
    X(L_PARM) X(S_CONST) X(S_PARM) /* operators, in the order the lexer matches them */                                \
        X(NE) X(NOT) X(MOD_EQ) X(HTTP_PERCENT) X(AND_EQ) X(AND) X(MUL_EQ) X(ADD_EQ) X(PP) X(SUB_EQ) X(MM) X(ELLIPSIS)  \
            X(DIV_EQ) X(LE) X(LSHIFT) X(LSH_EQ) X(LT) X(EQ) X(GE) X(RSHIFT) X(RSH_EQ) X(GT) X(XOR_EQ) X(OR_EQ)         \
                X(OR) /* names, by symbol kind in the order names are classified */                                    \
        X(B_BLTIN) X(B_VBLTIN) X(PROCEDURE) X(S_RDONLY) X(S_BLTIN) X(S_VBLTIN) X(S_A_VBLTIN) X(S_ARG) X(S_A_ARG)       \
            X(S_AA_ARG) X(S_AAA_ARG) X(S_FUNCTION) X(S_A_FUNCTION) X(S_AA_FUNCTION) X(S_AAA_FUNCTION) X(S_VAR)         \
                X(S_A_VAR) X(S_AA_VAR) X(S_AAA_VAR) X(SH_VAR) X(RDONLY) X(BLTIN) X(VBLTIN) X(ARG) X(A_ARG) X(AA_ARG)   \
                    X(AAA_ARG) X(FUNCTION) X(A_FUNCTION) X(AA_FUNCTION) X(AAA_FUNCTION) X(VAR) X(A_VAR) X(AA_VAR)      \
                        X(AAA_VAR)     /* VU environment variables: int, string, bank */                               \
        X(EVAR) X(STR_EVAR) X(BK_EVAR) /* keywords, in the vocabulary's release-group order (groups 0-4, 6) */         \
        X(PROC) X(FUNC) X(RETURN) X(IF) X(ELSE) X(WHILE) X(PRINT) X(SEND) X(SENDBRK) X(SETLINE) X(RECV) X(PRECV)       \
            X(PUSH) X(POP) X(SET) X(SHOW) X(RESET) X(SAVE) X(RESTORE) X(S_DECL) X(BREAK) X(CONTINUE) X(DO) X(FOR) X(   \
                MSEND) X(NRECV) X(GRECV) X(START_TM) X(STOP_TM) X(I_DECL) X(EVAL) X(SH_DECL) X(ERECV) X(PST_DECL)      \
                X(REFERENCE) X(LIMIT) X(EXT_C_DECL) X(VU_DEBUG) X(SQLEXEC) X(SQLNRECV) X(SQLPREPARE) X(SQL_NULL) X(    \
                    SATEXEC) X(HTTP_REQUEST5) X(HTTP_CONNECT5) X(HTTP_SEND5) X(HTTP_NRECV5) X(HTTP_RECV5) X(TESTCASE)  \
                    X(SOCK_SEND) X(SOCK_NRECV) X(SOCK_RECV) X(SQLCURDECLARE) X(SQLCUROPEN) X(                          \
                        SQLCURFETCH) X(SQLCURDELETE) X(SQLCURUPDATE) X(SQLCURCLOSE) X(SQLSESSIONBEGIN)                 \
                        X(SQLSESSIONCONTROL) X(SQLSESSIONEND) X(FETCH_NEXT) X(FETCH_PREV) X(FETCH_FIRST) X(FETCH_LAST) \
                            X(FETCH_ABS) X(FETCH_REL) X(RO_CURSOR) X(UD_CURSOR) X(EXP_ERROR) X(EXP_ROWS) X(EMULATE)    \
                                X(TUX_BQ) X(TUX_TPABORT) X(TUX_TPACALL) X(TUX_TPBROADCAST)                             \
                                    X(TUX_TPCALL) X(TUX_TPCOMMIT) X(TUX_TPCONNECT) X(TUX_TPDEQUEUE) X(TUX_TPDISCON)    \
                                        X(TUX_TPENQUEUE) X(TUX_TPGETRPLY) X(TUX_TPINIT) X(TUX_TPNOTIFY) X(TUX_TPPOST)  \
                                            X(TUX_TPRECV) X(TUX_TPRESUME) X(TUX_TPSEND) X(TUX_TPSUBSCRIBE)             \
                                                X(TUX_TPSUSPEND) X(TUX_TPTERM) X(TUX_TPUNSUBSCRIBE)                    \
                                                    X(SQLLONGRECV) X(HTTP_REQUEST) X(HTTP_NRECV) X(HTTP_HDR_RECV)      \
                                                        X(HTTP_RECV) X(HTTP_PRECV) X(DP_CFG) X(DP_INCLUDE)             \
                                                            X(DP_EXCLUDE) X(DP_OVERRIDE) X(DP_RANDOM) X(DP_SEQUENTIAL) \
                                                                X(DP_WRAP) X(DP_NOWRAP)                                \
                                                                    X(DP_SHARED) X(DP_PRIVATE) X(SYNC_POINT)           \
                                                                        X(DP_SHUFFLE) X(INFO) X(SERVER) X(DP_PERSIST)  \
                                                                            X(IIOP_BIND) X(IIOP_INVOKE) X(             \
                                                                                IIOP_SEND_ONEWAY) X(IIOP_SEND_DEF)     \
                                                                                X(IIOP_GET_RESP) X(IIOP_GET_EXCEPT) X( \
                                                                                    COOKIE_CACHE) X(SQLCURPOSITION)    \
                                                                                    X(SQLCURREFRESH) X(SQLCURINSERT)   \
                                                                                        X(CUR_LOCK)                    \
                                                                                            X(CUR_UNLOCK)              \
                                                                                                X(IIOP_LOCATE)         \
                                                                                                    X(SQLSYSINFO)

// In a namespace of their own: the grammar's generated header declares the
// same names with the same numbers at file scope.
namespace vu_token {

enum Token : int {
    BEFORE_FIRST_TOKEN = 257,
#define VU_TOKEN_ENUMERATOR(name) name,
    VU_TOKEN_LIST(VU_TOKEN_ENUMERATOR)
#undef VU_TOKEN_ENUMERATOR
        AFTER_LAST_TOKEN
};

constexpr int FIRST_TOKEN = 258;
// The grammar's "invalid token": a byte that can start no token (NUL).
constexpr int INVALID_TOKEN = 257;
constexpr int TOKEN_COUNT = AFTER_LAST_TOKEN - FIRST_TOKEN;

inline constexpr const char *TOKEN_NAMES[] = {
#define VU_TOKEN_NAME(name) #name,
    VU_TOKEN_LIST(VU_TOKEN_NAME)
#undef VU_TOKEN_NAME
};

static_assert(TOKEN_COUNT == 195, "the VU language has 195 named tokens");
static_assert(sizeof(TOKEN_NAMES) / sizeof(TOKEN_NAMES[0]) == TOKEN_COUNT);
static_assert(NUMBER == 258 && SQLSYSINFO == 452, "token numbers are pinned by the grammar");

// The name of a named token, or null for a character or an unknown number.
constexpr const char *token_name(int token) {
    return token >= FIRST_TOKEN && token < AFTER_LAST_TOKEN ? TOKEN_NAMES[token - FIRST_TOKEN] : nullptr;
}

}  // namespace vu_token
