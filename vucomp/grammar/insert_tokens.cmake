# Writes the grammar file: the template with its token-declaration line
# replaced by the "%token NAME number" lines the lexer's tool printed.
file(READ "${TEMPLATE}" grammar)
file(READ "${TOKENS}" tokens)
string(REPLACE "@VU_TOKEN_DECLARATIONS@" "${tokens}" grammar "${grammar}")
file(WRITE "${OUTPUT}.tmp" "${grammar}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
