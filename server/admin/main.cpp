// kxadmin: makes and administers a production database (SQLite file or PostgreSQL).
//
//   kxadmin --db TARGET init --admin LOGIN [--name NAME]
//   kxadmin --db TARGET add-user LOGIN [--name NAME] [--administrator]
//   kxadmin --db TARGET add-book ID NAME [--kind KIND]
//   kxadmin --db TARGET grant LOGIN (--book ID | --form FORM) --rights read|edit|delete|all
//   kxadmin --db TARGET revoke LOGIN --book ID
//   kxadmin --db TARGET list
//   kxadmin --db TARGET audit verify [--archive FILE]...
//   kxadmin [--db TARGET] audit verify --archive FILE [--archive FILE]...
//   kxadmin --db TARGET audit export --since D --until D [--book N] [--user U] --format csv|xlsx
//           --output FILE
//   kxadmin --db TARGET audit archive --until D --to FILE

#include "runtime/rtl/PrivateFiles.h"
#include "server/AuditArchive.h"
#include "server/BrokerHistory.h"
#include "server/Database.h"
#include "server/RequestParams.h"
#include "server/Schema.h"
#include "server/SeedData.h"
#include "server/admin/Administration.h"
#include "server/admin/AuditExport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

using namespace kxserver;

namespace {

// 1 means that the command failed or a check found a broken chain, 2 that the command line itself
// is wrong, so scripts can tell the two apart.
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

void print(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

// Prints to stderr and returns the exit code, so that main can end with return failure(...).
int failure(const QString &text)
{
    print(stderr, QStringLiteral("kxadmin: %1\n").arg(text));
    return ExitFailure;
}

int usage(const QCommandLineParser &parser, const QString &text)
{
    print(stderr, QStringLiteral("kxadmin: %1\n%2").arg(text, parser.helpText()));
    return ExitUsage;
}

// An option that takes a value, from the program's own texts (UTF-8).
QCommandLineOption valued(const char *name, const char *help, const char *valueName,
                          const QString &byDefault = {})
{
    return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(help),
                              QString::fromLatin1(valueName), byDefault);
}

// An existing database at this program's version (older ones are migrated first).
std::unique_ptr<Database> openExisting(const QString &target, const OpenOptions &options,
                                       QString &error)
{
    // Only a file can be looked for on disk; a PostgreSQL target is tested by opening it. Checking
    // first gives a mistyped path the advice about init.
    if (!isPostgresTarget(target) && !QFileInfo::exists(target)) {
        error = QStringLiteral("数据库文件“%1”不存在：请先用 kxadmin init 创建").arg(target);
        return nullptr;
    }
    std::unique_ptr<Database> db = openDatabase(target, OpenMode::ReadWrite, options);
    if (!db->isOpen()) {
        error = db->errorText();
        return nullptr;
    }
    // Below 0 the version could not be read, 0 means no schema yet. Both stop here, since the
    // migration below gets no seeding callback and must not meet an empty database.
    const int version = db->schemaVersion();
    if (version < 0) {
        error = db->errorText();
        return nullptr;
    }
    if (version == 0) {
        error = QStringLiteral("数据库“%1”尚未初始化：请先用 kxadmin init 创建").arg(db->path());
        return nullptr;
    }
    // Runs for each command that opens through here, so even list and audit verify can change the
    // schema of an older database.
    if (!migrateSchema(*db, {}, error))
        return nullptr;
    return db;
}

} // namespace

// Settles help and archive-only checks first, which need no database, then init, and last the
// commands that work on an existing database. Usage mistakes return at once with 2. The other
// branches leave their result in ok and their text in error, which the last line turns into the
// exit code, or return by themselves when they have more to report.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kxadmin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Makes and administers a production database.\n\n"
                       "Commands:\n"
                       "  init --admin LOGIN [--name NAME]\n"
                       "  add-user LOGIN [--name NAME] [--administrator]\n"
                       "  add-book ID NAME [--kind KIND]\n"
                       "  grant LOGIN (--book ID | --form FORM) --rights read|edit|delete|all\n"
                       "  revoke LOGIN --book ID\n"
                       "  list\n"
                       "  audit verify [--archive FILE]...\n"
                       "  audit export [--since D] [--until D] [--book N] [--user U]\n"
                       "               --format csv|xlsx --output FILE\n"
                       "  audit archive --until D --to FILE\n"
                       "init on PostgreSQL takes --service-role ROLE: the role kxserver\n"
                       "connects as, which may then only insert into the audit tables.\n"
                       "audit archive moves the rows made before the end of day D (or before\n"
                       "the moment D) to a new file; on PostgreSQL run it as the tables' owner.\n"
                       "audit verify --archive checks archive files, oldest first, and with\n"
                       "--db that the database's chains start where the last one ends."));
    const QCommandLineOption db = valued("db", "SQLite file or postgresql:// URI.", "FILE|URI");
    const QCommandLineOption admin = valued("admin", "init: the administrator's login.", "LOGIN");
    const QCommandLineOption name = valued("name", "The user's name.", "NAME");
    const QCommandLineOption administrator(QStringLiteral("administrator"),
                                           QStringLiteral("add-user: an administrator."));
    // The only option with a default: add-book without --kind makes an ETF account set.
    const QCommandLineOption kind =
        valued("kind", "add-book: the kind (ETF基金).", "KIND", QString::fromUtf8(EtfBookKind));
    const QCommandLineOption book = valued("book", "Account set id.", "ID");
    const QCommandLineOption form = valued("form", "Form class name.", "FORM");
    const QCommandLineOption rights =
        valued("rights", "read, edit, delete, edit,delete or all.", "RIGHTS");
    const QCommandLineOption serviceRole =
        valued("service-role",
               "init (PostgreSQL): the service's role, insert-only on the audit tables.", "ROLE");
    const QCommandLineOption dbPasswordFile =
        valued("db-password-file",
               "PostgreSQL's password from the file's first line (the file must be 0600; else "
               "PGPASSWORD or ~/.pgpass). Never put it in the URI.",
               "FILE");
    const QCommandLineOption since = valued("since", "audit export: from.", "DATE");
    const QCommandLineOption until = valued("until", "audit export: to.", "DATE");
    const QCommandLineOption user = valued("user", "audit export: login.", "LOGIN");
    const QCommandLineOption format = valued("format", "audit export: csv or xlsx.", "FORMAT");
    const QCommandLineOption output = valued("output", "audit export: the file to write.", "FILE");
    const QCommandLineOption archiveTo =
        valued("to", "audit archive: the new archive file.", "FILE");
    const QCommandLineOption archiveFile =
        valued("archive", "audit verify: an archive file; several, oldest first.", "FILE");
    // One parser knows the options of all commands. A branch checks only those it uses; others
    // given along with it are ignored without a message.
    parser.addOptions({db, admin, name, administrator, kind, book, form, rights, serviceRole,
                       dbPasswordFile, since, until, user, format, output, archiveTo, archiveFile});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do."));
    parser.addHelpOption();
    // parse, unlike process, does not end the program on an error, so message and exit code are
    // decided here.
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        print(stdout, parser.helpText());
        return 0;
    }
    const QStringList args = parser.positionalArguments();
    // Archives verify on their own, without the database they came from.
    const bool archivesOnly =
        args == QStringList{QStringLiteral("audit"), QStringLiteral("verify")} &&
        parser.isSet(archiveFile) && !parser.isSet(db);
    if (archivesOnly) {
        QString report;
        QString error;
        // The null database means that only the files are checked. A broken chain leaves error
        // empty: the report then goes to stderr and the exit code is 1.
        const bool ok = verifyArchives(parser.values(archiveFile), nullptr, report, error);
        print(ok ? stdout : stderr, report);
        if (!error.isEmpty())
            return failure(error);
        return ok ? 0 : ExitFailure;
    }
    if (!parser.isSet(db) || parser.value(db).isEmpty())
        return usage(parser, QStringLiteral("--db is required"));
    if (args.isEmpty())
        return usage(parser, QStringLiteral("no command"));
    const QString command = args.first();
    const QString target = parser.value(db);
    QString error;
    OpenOptions openOptions;
    // Read before any command runs, so an unreadable file stops the program before a connection is
    // tried. Without the option, PGPASSWORD or ~/.pgpass can supply the password.
    if (parser.isSet(dbPasswordFile)) {
        const std::optional<QString> password = kxrt::ReadSecretFile(
            parser.value(dbPasswordFile), QStringLiteral("database password file"), error);
        if (!password)
            return failure(error);
        openOptions.password = *password;
    }

    // Kept apart from the other commands because openExisting refuses a missing file and a
    // database without a schema, which are what init starts from. Only here is the database opened
    // with leave to create it.
    if (command == QLatin1String("init")) {
        if (args.size() != 1 || parser.value(admin).isEmpty())
            return usage(parser, QStringLiteral("init takes --admin LOGIN"));
        std::unique_ptr<Database> d = openDatabase(target, OpenMode::ReadWriteCreate, openOptions);
        if (!d->isOpen())
            return failure(d->errorText());
        const QString login = parser.value(admin);
        const QString fullName = parser.isSet(name) ? parser.value(name) : login;
        if (!initDatabase(*d, login, fullName, error))
            return failure(error);
        // Has to follow initDatabase, because the privileges are granted on tables that exist only
        // after it.
        if (parser.isSet(serviceRole) && !grantServiceRole(*d, parser.value(serviceRole), error))
            return failure(error);
        print(stdout, QStringLiteral("database %1 made, administrator %2\n").arg(d->path(), login));
        return 0;
    }

    // An option that was not given has an empty value, so a failed parse is an error only when
    // --book is set. The fallback 0 in bookId is not used unless bookGiven is true.
    const std::optional<qint64> parsedBook = parseInteger(parser.value(book));
    if (parser.isSet(book) && !parsedBook)
        return usage(parser, QStringLiteral("--book takes an integer id"));
    const bool bookGiven = parser.isSet(book);
    const qint64 bookId = parsedBook.value_or(0);
    std::unique_ptr<Database> d;
    // Opens the database on demand. Branches check their arguments first, so those usage mistakes
    // neither touch nor migrate it. After a failure d is null, hence the open() && before each
    // use.
    const auto open = [&]() {
        d = openExisting(target, openOptions, error);
        return d != nullptr;
    };
    bool ok = false;
    if (command == QLatin1String("add-user")) {
        if (args.size() != 2)
            return usage(parser, QStringLiteral("add-user takes LOGIN"));
        const QString fullName = parser.isSet(name) ? parser.value(name) : args[1];
        ok = open() && createUser(*d, args[1], fullName, parser.isSet(administrator), error);
    } else if (command == QLatin1String("add-book")) {
        // A wrong number of arguments and an id that is no integer share one message. "add-book 7
        // Fund" gives size 3, counting the command, and id 7. An id of 0 passes here and is
        // refused by addBook, with exit code 1.
        const std::optional<qint64> id = args.size() == 3 ? parseInteger(args[1]) : std::nullopt;
        if (!id)
            return usage(parser, QStringLiteral("add-book takes ID NAME"));
        ok = open() && addBook(*d, *id, args[2], parser.value(kind), error);
    } else if (command == QLatin1String("grant")) {
        // An unset --rights reads as an empty text, which parseRights takes for 0, so isSet is
        // tested as well. The last comparison is true when --book and --form are both given or
        // both missing; exactly one is wanted.
        const std::optional<int> bits = parseRights(parser.value(rights));
        if (args.size() != 2 || !parser.isSet(rights) || !bits ||
            parser.isSet(book) == parser.isSet(form))
            return usage(parser, QStringLiteral("grant takes LOGIN, --book ID or --form FORM, "
                                                "and --rights"));
        ok = open() && (bookGiven ? grantBook(*d, args[1], bookId, *bits, error)
                                  : grantForm(*d, args[1], parser.value(form), *bits, error));
    } else if (command == QLatin1String("revoke")) {
        if (args.size() != 2 || !bookGiven)
            return usage(parser, QStringLiteral("revoke takes LOGIN --book ID"));
        ok = open() && revokeBook(*d, args[1], bookId, error);
    } else if (command == QLatin1String("list")) {
        if (args.size() != 1)
            return usage(parser, QStringLiteral("list takes no arguments"));
        // A failed open leaves ok false and error set for the return at the end. Text is printed
        // only when describe returned it whole.
        if (open()) {
            const std::optional<QString> text = describe(*d, error);
            if (text)
                print(stdout, *text);
            ok = text.has_value();
        }
    } else if (command == QLatin1String("audit")) {
        if (args.size() == 2 && args[1] == QLatin1String("export")) {
            // Only the presence of --format is checked here; exportAudit refuses an unknown value.
            if (!parser.isSet(format) || parser.value(output).isEmpty())
                return usage(parser, QStringLiteral("audit export takes --format and --output"));
            int rows = 0;
            // The braces fill AuditExportRequest in member order: since, until, book, user,
            // format, path. All are texts, so two in the wrong order would still compile. Options
            // not given arrive empty and set no limit.
            ok = open() &&
                 exportAudit(*d,
                             {parser.value(since), parser.value(until), parser.value(book),
                              parser.value(user), parser.value(format), parser.value(output)},
                             rows, error);
            if (ok)
                print(
                    stdout,
                    QStringLiteral("%1 rows written to %2\n").arg(rows).arg(parser.value(output)));
            return ok ? 0 : failure(error);
        }
        if (args.size() == 2 && args[1] == QLatin1String("archive")) {
            if (parser.value(until).isEmpty() || parser.value(archiveTo).isEmpty())
                return usage(parser, QStringLiteral("audit archive takes --until and --to"));
            // A date alone includes that whole day. Converting before open makes a bad date a
            // usage mistake. An empty result is refused too: an export may run without an end,
            // archiving may not.
            const std::optional<QString> untilUtc = auditTimeFromLocal(parser.value(until), true);
            if (!untilUtc || untilUtc->isEmpty())
                return usage(parser, QStringLiteral("--until takes yyyy-MM-dd[ HH:mm:ss]"));
            ArchiveSummary summary;
            ok = open() && archiveTrail(*d, *untilUtc, parser.value(archiveTo), summary, error);
            if (!ok)
                return failure(error);
            // Nothing to move counts as success, and returning here skips the message that a file
            // was written.
            if (summary.empty()) {
                print(stdout, QStringLiteral("nothing made before %1 to archive; no file written\n")
                                  .arg(parser.value(until)));
                return 0;
            }
            for (const auto &[part, table] : {std::pair{&summary.audit, "audit_log"},
                                              std::pair{&summary.security, "security_log"}}) {
                // A firstSeq of 0 stands for a log that gave no rows; its line is left out while
                // the other log may still get one.
                if (part->firstSeq)
                    print(stdout, QStringLiteral("%1: rows %2-%3 archived, the chain now starts "
                                                 "after hash %4\n")
                                      .arg(QString::fromLatin1(table))
                                      .arg(part->firstSeq)
                                      .arg(part->lastSeq)
                                      .arg(part->lastHash));
            }
            print(stdout, QStringLiteral("archive written to %1\n").arg(parser.value(archiveTo)));
            return 0;
        }
        if (args.size() != 2 || args[1] != QLatin1String("verify"))
            return usage(parser, QStringLiteral("audit takes verify, export or archive"));
        if (open()) {
            QString report;
            ok = true;
            if (parser.isSet(archiveFile)) {
                // With the database passed along, its chains are also checked to start where the
                // last archive ends. Only a filled error stops the run; after a broken archive the
                // database's own chains are still walked.
                ok = verifyArchives(parser.values(archiveFile), d.get(), report, error);
                if (!error.isEmpty())
                    return failure(error);
            }
            // The call stands before && ok because the other way round an earlier false would skip
            // it. Its lines follow those of the archives in the same report.
            ok = verifyAudit(*d, report, error) && ok;
            print(ok ? stdout : stderr, report);
            // The printed report already tells of a broken chain, so no error line follows. With
            // error filled, the return at the end prints it.
            if (!ok && error.isEmpty())
                return ExitFailure;
        }
    } else {
        return usage(parser, QStringLiteral("unknown command %1").arg(command));
    }
    // Shared end of the branches that do not return themselves: 0 on success, otherwise error on
    // stderr and 1.
    return ok ? 0 : failure(error);
}
