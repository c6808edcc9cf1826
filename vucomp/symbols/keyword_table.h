// The keywords of the VU language, release group by release group, with
// the tokens the lexer returns for them, and the token of each kind of VU
// environment variable. The rest of the vocabulary is shared with the
// player (formats/vu/vocabulary.h).
#pragma once

#include <cstdint>
#include <iterator>

#include "formats/vu/vocabulary.h"
#include "vucomp/lexer/tokens.h"

// A keyword row whose token is TOKEN_REMOVED takes back the name an earlier
// group installed.
inline constexpr int TOKEN_REMOVED = -1;

// One row of the keyword table, an instruction rather than a plain definition: install_vocabulary
// either defines the name or, for a removal row, takes it back. The same name may therefore stand
// in several rows, and what the lexer finally sees depends on how many groups are installed and on
// the order of the rows.
struct KeywordEntry {
    // Counted from zero and compared with the number of installed groups, so a row takes effect
    // when group < groups. With four groups installed, rows of groups 0 to 3 count and "testcase"
    // in group 4 stays undefined.
    uint8_t group;
    // The spelling in the script, case included: "INFO" and "DE_BUG" are entered just as written
    // here. A removal row must repeat the earlier spelling exactly, since the name is all that
    // remove_symbol is given.
    const char *name;
    // Passed to define_symbol as the symbol's type, with SYM_KEYWORD as its flag and 0 as its
    // value. TOKEN_REMOVED is tested first and never reaches the symbol list as a type.
    int token;
};

// Row order matters, because install_vocabulary applies the rows from top to bottom.
// "http_request" shows how: with five groups installed, only its group 4 row applies and the name
// yields HTTP_REQUEST5. With seven or more, the group 6 removal row first takes that symbol back,
// then the later group 6 row defines the name again as HTTP_REQUEST. A removal placed after its
// new definition would delete the new keyword instead. "http_connect" and "http_send" are removed
// in group 6 and get no new row in this table. Groups without keyword rows, such as 5, are simply
// absent.
inline constexpr KeywordEntry KEYWORD_TABLE[] = {
    {0, "proc", vu_token::PROC},
    {0, "func", vu_token::FUNC},
    {0, "return", vu_token::RETURN},
    {0, "if", vu_token::IF},
    {0, "else", vu_token::ELSE},
    {0, "while", vu_token::WHILE},
    {0, "print", vu_token::PRINT},
    {0, "send", vu_token::SEND},
    {0, "send_brk", vu_token::SENDBRK},
    {0, "set_line", vu_token::SETLINE},
    {0, "recv", vu_token::RECV},
    {0, "precv", vu_token::PRECV},
    {0, "push", vu_token::PUSH},
    {0, "pop", vu_token::POP},
    {0, "set", vu_token::SET},
    {0, "show", vu_token::SHOW},
    {0, "reset", vu_token::RESET},
    {0, "save", vu_token::SAVE},
    {0, "restore", vu_token::RESTORE},
    {0, "string", vu_token::S_DECL},
    {0, "break", vu_token::BREAK},
    {0, "continue", vu_token::CONTINUE},
    {0, "do", vu_token::DO},
    {0, "for", vu_token::FOR},
    {1, "msend", vu_token::MSEND},
    {1, "nrecv", vu_token::NRECV},
    {1, "grecv", vu_token::GRECV},
    {1, "start_time", vu_token::START_TM},
    {1, "stop_time", vu_token::STOP_TM},
    {1, "int", vu_token::I_DECL},
    {1, "eval", vu_token::EVAL},
    {1, "shared", vu_token::SH_DECL},
    {2, "erecv", vu_token::ERECV},
    {3, "persistent", vu_token::PST_DECL},
    {3, "reference", vu_token::REFERENCE},
    {3, "limitof", vu_token::LIMIT},
    {3, "external_C", vu_token::EXT_C_DECL},
    {3, "DE_BUG", vu_token::VU_DEBUG},
    {3, "sqlexec", vu_token::SQLEXEC},
    {3, "sqlnrecv", vu_token::SQLNRECV},
    {3, "sqlprepare", vu_token::SQLPREPARE},
    {3, "SQL_NULL", vu_token::SQL_NULL},
    {3, "satexec", vu_token::SATEXEC},
    {4, "http_request", vu_token::HTTP_REQUEST5},
    {4, "http_connect", vu_token::HTTP_CONNECT5},
    {4, "http_send", vu_token::HTTP_SEND5},
    {4, "http_nrecv", vu_token::HTTP_NRECV5},
    {4, "http_recv", vu_token::HTTP_RECV5},
    {4, "testcase", vu_token::TESTCASE},
    {4, "sock_send", vu_token::SOCK_SEND},
    {4, "sock_nrecv", vu_token::SOCK_NRECV},
    {4, "sock_recv", vu_token::SOCK_RECV},
    {4, "sqldeclare_cursor", vu_token::SQLCURDECLARE},
    {4, "sqlopen_cursor", vu_token::SQLCUROPEN},
    {4, "sqlfetch_cursor", vu_token::SQLCURFETCH},
    {4, "sqldelete_cursor", vu_token::SQLCURDELETE},
    {4, "sqlupdate_cursor", vu_token::SQLCURUPDATE},
    {4, "sqlclose_cursor", vu_token::SQLCURCLOSE},
    {4, "sqlsessionbegin", vu_token::SQLSESSIONBEGIN},
    {4, "sqlsessioncontrol", vu_token::SQLSESSIONCONTROL},
    {4, "sqlsessionend", vu_token::SQLSESSIONEND},
    {4, "FETCH_NEXT", vu_token::FETCH_NEXT},
    {4, "FETCH_PREV", vu_token::FETCH_PREV},
    {4, "FETCH_FIRST", vu_token::FETCH_FIRST},
    {4, "FETCH_LAST", vu_token::FETCH_LAST},
    {4, "FETCH_ABSOLUTE", vu_token::FETCH_ABS},
    {4, "FETCH_RELATIVE", vu_token::FETCH_REL},
    {4, "READ_ONLY_CURSOR", vu_token::RO_CURSOR},
    {4, "UPDATE_CURSOR", vu_token::UD_CURSOR},
    {4, "EXPECT_ERROR", vu_token::EXP_ERROR},
    {4, "EXPECT_ROWS", vu_token::EXP_ROWS},
    {4, "emulate", vu_token::EMULATE},
    {4, "tux_bq", vu_token::TUX_BQ},
    {4, "tux_tpabort", vu_token::TUX_TPABORT},
    {4, "tux_tpacall", vu_token::TUX_TPACALL},
    {4, "tux_tpbroadcast", vu_token::TUX_TPBROADCAST},
    {4, "tux_tpcall", vu_token::TUX_TPCALL},
    {4, "tux_tpcommit", vu_token::TUX_TPCOMMIT},
    {4, "tux_tpconnect", vu_token::TUX_TPCONNECT},
    {4, "tux_tpdequeue", vu_token::TUX_TPDEQUEUE},
    {4, "tux_tpdiscon", vu_token::TUX_TPDISCON},
    {4, "tux_tpenqueue", vu_token::TUX_TPENQUEUE},
    {4, "tux_tpgetrply", vu_token::TUX_TPGETRPLY},
    {4, "tux_tpinit", vu_token::TUX_TPINIT},
    {4, "tux_tpnotify", vu_token::TUX_TPNOTIFY},
    {4, "tux_tppost", vu_token::TUX_TPPOST},
    {4, "tux_tprecv", vu_token::TUX_TPRECV},
    {4, "tux_tpresume", vu_token::TUX_TPRESUME},
    {4, "tux_tpsend", vu_token::TUX_TPSEND},
    {4, "tux_tpsubscribe", vu_token::TUX_TPSUBSCRIBE},
    {4, "tux_tpsuspend", vu_token::TUX_TPSUSPEND},
    {4, "tux_tpterm", vu_token::TUX_TPTERM},
    {4, "tux_tpunsubscribe", vu_token::TUX_TPUNSUBSCRIBE},
    {4, "sqllongrecv", vu_token::SQLLONGRECV},
    {6, "http_request", TOKEN_REMOVED},
    {6, "http_connect", TOKEN_REMOVED},
    {6, "http_send", TOKEN_REMOVED},
    {6, "http_nrecv", TOKEN_REMOVED},
    {6, "http_recv", TOKEN_REMOVED},
    {6, "http_request", vu_token::HTTP_REQUEST},
    {6, "http_nrecv", vu_token::HTTP_NRECV},
    {6, "http_header_recv", vu_token::HTTP_HDR_RECV},
    {6, "http_recv", vu_token::HTTP_RECV},
    {6, "http_precv", vu_token::HTTP_PRECV},
    {6, "DATAPOOL_CONFIG", vu_token::DP_CFG},
    {6, "INCLUDE", vu_token::DP_INCLUDE},
    {6, "EXCLUDE", vu_token::DP_EXCLUDE},
    {6, "OVERRIDE", vu_token::DP_OVERRIDE},
    {6, "DP_RANDOM", vu_token::DP_RANDOM},
    {6, "DP_SEQUENTIAL", vu_token::DP_SEQUENTIAL},
    {6, "DP_WRAP", vu_token::DP_WRAP},
    {6, "DP_NOWRAP", vu_token::DP_NOWRAP},
    {6, "DP_SHARED", vu_token::DP_SHARED},
    {6, "DP_PRIVATE", vu_token::DP_PRIVATE},
    {6, "sync_point", vu_token::SYNC_POINT},
    {6, "DP_SHUFFLE", vu_token::DP_SHUFFLE},
    {6, "INFO", vu_token::INFO},
    {6, "SERVER", vu_token::SERVER},
    {6, "DP_PERSISTENT", vu_token::DP_PERSIST},
    {6, "iiop_bind", vu_token::IIOP_BIND},
    {6, "iiop_invoke", vu_token::IIOP_INVOKE},
    {6, "iiop_send_oneway", vu_token::IIOP_SEND_ONEWAY},
    {6, "iiop_send_deferred", vu_token::IIOP_SEND_DEF},
    {6, "iiop_get_response", vu_token::IIOP_GET_RESP},
    {6, "iiop_get_exception", vu_token::IIOP_GET_EXCEPT},
    {6, "COOKIE_CACHE", vu_token::COOKIE_CACHE},
    {6, "sqlposition_cursor", vu_token::SQLCURPOSITION},
    {6, "sqlrefresh_cursor", vu_token::SQLCURREFRESH},
    {6, "sqlinsert_cursor", vu_token::SQLCURINSERT},
    {6, "CURSOR_LOCK", vu_token::CUR_LOCK},
    {6, "CURSOR_UNLOCK", vu_token::CUR_UNLOCK},
    {6, "iiop_locate", vu_token::IIOP_LOCATE},
    {6, "sqlsysteminfo", vu_token::SQLSYSINFO},
};

// The token an environment variable's type word holds.
constexpr int environment_token(EnvironmentKind kind) {
    // The result becomes the symbol's type when install_vocabulary enters an environment variable,
    // while the variable's own number goes in as the value, so variables of one kind share a
    // token. Any kind other than ENV_INT and ENV_STRING falls through to BK_EVAR; a new kind needs
    // its own branch here.
    return kind == ENV_INT ? vu_token::EVAR : kind == ENV_STRING ? vu_token::STR_EVAR : vu_token::BK_EVAR;
}

namespace vocabulary_checks {

// Runs at compile time through the assertion below, so a bad row stops the build instead of
// surfacing when a script is compiled.
constexpr bool keyword_tokens_valid() {
    for (const KeywordEntry &entry : KEYWORD_TABLE) {
        // Removal rows are let through before the lookup, as their marker is no lexer token. For
        // the others, a null from token_name means the token has no known name, and the first such
        // row fails the whole table.
        if (entry.token != TOKEN_REMOVED && vu_token::token_name(entry.token) == nullptr) return false;
    }
    return true;
}

// Adding or dropping a row means changing 133 as well, which catches a line lost or doubled by
// accident. Neighbouring rows of the same group pass the ascending check, so it says nothing about
// order inside a group: keeping removals ahead of their new definitions is up to whoever edits the
// table.
static_assert(std::size(KEYWORD_TABLE) == 133 && groups_ascend(KEYWORD_TABLE) && keyword_tokens_valid());

}  // namespace vocabulary_checks
