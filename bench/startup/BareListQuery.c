/* The floor of "kxhost --request ETFQSXXSZ_List" as a whole process: a plain C program that
 * opens the database read-only, runs the list's own query for one account set and reads
 * every value of every row through sqlite3 alone, then ends. No Qt, no answer, no output
 * but the row count, so that what the host's process adds to it is what the benchmark shows.
 *
 *   bare_list_query DATABASE ACCOUNT_SET
 */

#include <sqlite3.h>

#include <stdio.h>
#include <stdlib.h>

static const char *const listQuery =
    "SELECT L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx FROM broker "
    "WHERE l_ztbh = ? ORDER BY vc_qsdm";

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s DATABASE ACCOUNT_SET\n", argv[0]);
        return 2;
    }
    sqlite3 *db = NULL;
    sqlite3_stmt *st = NULL;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(db, listQuery, -1, &st, NULL) != SQLITE_OK) {
        fprintf(stderr, "bare_list_query: %s\n", db ? sqlite3_errmsg(db) : "out of memory");
        return 1;
    }
    sqlite3_bind_int64(st, 1, strtoll(argv[2], NULL, 10));
    long long rows = 0, sum = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++rows;
        /* Every value as the answer needs it: integers as integers, texts as UTF-8 bytes. */
        sum += sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 1);
        for (int c = 2; c < 6; ++c) {
            const unsigned char *text = sqlite3_column_text(st, c);
            const int n = sqlite3_column_bytes(st, c);
            if (text && n > 0)
                sum += text[0] + text[n - 1];
        }
        sum += sqlite3_column_int64(st, 6);
    }
    if (rc != SQLITE_DONE) {
        fprintf(stderr, "bare_list_query: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    printf("rows=%lld sum=%lld\n", rows, sum);
    return 0;
}
