/* The request blocks the player hands to its protocol driver libraries.
 * Every block is an array of pointer-sized words (intptr_t) with fixed word
 * numbers; a word holds an integer, a handle or the address of a text or a
 * record. Texts the player passes stay the player's; what a driver returns
 * stays the driver's until the family's release call. Shared by the player
 * and every driver, so it is plain C.
 */
#ifndef VU_DRIVER_ABI_H
#define VU_DRIVER_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every driver entry: takes its family's block, returns a 32-bit status. */
typedef int32_t (*vu_driver_entry)(void *block);

/* Entry symbols by family. */
#define VU_SQL_ENTRY "entry_func"
#define VU_TUXEDO_ENTRY "_Vutux"
#define VU_JOLT_ENTRY "Vujolt"
#define VU_IIOP_ENTRY "_iiop_entry"
#define VU_WEB_ENTRY "_VuwEntry"

/* ------------------------------------------------------------------ SQL
 * Word 0 is the operation, word 2 the connection's driver handle (in and
 * out); the other words depend on the operation. */
enum { SQL_W_OP = 0, SQL_W_HANDLE_COPY = 1, SQL_W_HANDLE = 2, SQL_W_MESSAGES = 17, SQL_BLOCK_WORDS = 18 };
typedef struct vu_sql_block {
    intptr_t w[SQL_BLOCK_WORDS];
} vu_sql_block;

enum {
    SQL_OP_NONE = 0,
    SQL_OP_CONNECT = 1,
    SQL_OP_DISCONNECT = 2,
    SQL_OP_HEADERS = 3,
    SQL_OP_MESSAGES = 4,
    SQL_OP_FREE_STATEMENT = 7,
    SQL_OP_NRECV = 9,
    SQL_OP_LONG_DATA = 14,
    SQL_OP_CURSOR_CLOSE = 17
};
enum {
    SQL_STATUS_OK = 0,
    SQL_STATUS_INTERNAL = 40000,
    SQL_STATUS_TIMEOUT = 40003,
    SQL_STATUS_END_OF_SET = 40011,
    SQL_STATUS_END_OF_RESULTS = 40012,
    SQL_STATUS_UNSUPPORTED = 40021,
    SQL_STATUS_NOT_ACCEPTED = 40022
};

/* ------------------------------------------------------------------ web
 * The request block: the operation, the address of the 16-word parameter
 * block (of the 6-word cookie array for operations 8 and 9), the script
 * name and line, then the error text the driver writes. */
enum {
    WEB_OP_REQUEST = 1,     /* connect when needed, send */
    WEB_OP_HEADER = 2,      /* receive the response header */
    WEB_OP_HEADER_INFO = 3, /* look up a response header by name */
    WEB_OP_RECEIVE = 4,     /* receive body data */
    WEB_OP_DISCONNECT = 5,
    WEB_OP_RELEASE = 6, /* release a driver-owned buffer or block list */
    WEB_OP_CANCEL = 7,  /* abandon the pending operation */
    WEB_OP_SET_COOKIE = 8,
    WEB_OP_EXPIRE_COOKIE = 9
};
enum { WEB_W_OP = 0, WEB_W_PARAMS = 1, WEB_W_SCRIPT = 2, WEB_W_LINE = 3, WEB_REQ_WORDS = 4 };
#define WEB_ERROR_TEXT_SIZE 1024
typedef struct web_driver_req {
    intptr_t w[WEB_REQ_WORDS];
    char error_text[WEB_ERROR_TEXT_SIZE];
} web_driver_req;

/* The parameter block, its words by operation. */
enum { WEB_PARAM_WORDS = 16 };
typedef struct web_request_params {
    intptr_t p[WEB_PARAM_WORDS];
} web_request_params;
enum {
    /* operation 1 */
    WEB_P_HOST = 0,
    WEB_P_PROXY = 1,
    WEB_P_OPTION = 2,
    WEB_P_RETRIES = 3,        /* in: Connect_retries; out: attempts made */
    WEB_P_RETRY_INTERVAL = 4, /* ms */
    WEB_P_TIMEOUT = 5,        /* ms */
    WEB_P_REQUEST = 6,        /* in: request bytes; out: what was sent (driver's) */
    WEB_P_REQUEST_LENGTH = 7,
    WEB_P_CONNECT_START = 8, /* -1: a kept-alive connection was used */
    WEB_P_CONNECT_END = 9,
    WEB_P_FIRST_SEND = 10,
    WEB_P_LAST_SEND = 11,
    WEB_P_REQUEST_HANDLE = 12, /* in: handle or -1; out: handle or -1 */
    WEB_P_LINE_WORD = 13,
    WEB_P_LOCAL_ADDRESS = 14, /* IPv4, first octet in the lowest byte */
    WEB_P_REFERENCE_URI = 15, /* out: driver's text or null */
    /* operations 2-6 */
    WEB_P_HANDLE = 0,
    WEB_P_STATUS = 1,        /* 2: expected in, actual out */
    WEB_P_PHRASE = 2,        /* 2: reason phrase or null */
    WEB_P_HEADER_BYTES = 4,  /* 2: header byte count */
    WEB_P_FIRST_RECEIVE = 5, /* 2 */
    WEB_P_LAST_RECEIVE = 6,  /* 2 */
    WEB_P_HEADER_NAME = 1,   /* 3 */
    WEB_P_HEADER_VALUE = 2,  /* 3: driver's text, null when missing */
    WEB_P_WANTED = 1,        /* 4: body bytes wanted (-1 all) in, available out */
    WEB_P_BLOCKS = 3,        /* 4: block list out */
    WEB_P_LAST_BLOCK = 4,    /* 4: index of the last block */
    WEB_P_HEADER_BLOCKS = 5, /* 4: number of header blocks (first body block) */
    WEB_P_RELEASE = 1        /* 6: the buffer to release */
};

/* A data buffer: word 0 is the byte count and word 3 points at the bytes. */
enum { WEB_BUFFER_COUNT = 0, WEB_BUFFER_BYTES = 3, WEB_BUFFER_WORDS = 4 };
typedef struct web_data_buffer {
    intptr_t w[WEB_BUFFER_WORDS];
} web_data_buffer;
/* An entry of a block list: the receive time stamp (run clock, ms) and the
 * address of its buffer. A list is an array of entry addresses; a null
 * entry or buffer is skipped. */
typedef struct web_data_block {
    intptr_t stamp;
    intptr_t buffer;
} web_data_block;

/* The cookie array of operations 8 and 9. A cookie cache sends operation 8
 * with word 0 the cache text and every other word null. */
enum {
    WEB_COOKIE_NAME = 0,
    WEB_COOKIE_VALUE = 1,
    WEB_COOKIE_DOMAIN = 2,
    WEB_COOKIE_PATH = 3,
    WEB_COOKIE_EXPIRES = 4,
    WEB_COOKIE_WORDS = 6
};
typedef struct web_cookie_array {
    intptr_t c[WEB_COOKIE_WORDS];
} web_cookie_array;

/* The cancel operation's own block: {7, address of the pair, script, line};
 * the pair holds the connection handle (-1 while a request is pending) and
 * the pending operation. The driver runs it inside a signal handler: it may
 * only set a flag. */
enum { WEB_CANCEL_HANDLE = 0, WEB_CANCEL_OP = 1 };
typedef struct web_cancel_pair {
    intptr_t w[2];
} web_cancel_pair;

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(intptr_t) == sizeof(void *));
static_assert(offsetof(vu_sql_block, w) == 0 && sizeof(vu_sql_block) == 18 * sizeof(intptr_t));
static_assert(offsetof(web_driver_req, error_text) == 4 * sizeof(intptr_t));
static_assert(sizeof(web_request_params) == 16 * sizeof(intptr_t));
static_assert(sizeof(web_data_buffer) == 4 * sizeof(intptr_t));
static_assert(offsetof(web_data_block, buffer) == sizeof(intptr_t));
static_assert(sizeof(web_cookie_array) == 6 * sizeof(intptr_t));
#endif

#endif /* VU_DRIVER_ABI_H */
