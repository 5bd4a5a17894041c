/*
 * Wraps an SQLite connection so that every failing call ends in a StorageError carrying SQLite's
 * own message. open must run first. prepare then hands out Statement objects that bind parameters
 * in call order, step through rows, read columns and finalize themselves when destroyed.
 * Transaction begins a write transaction when constructed and rolls it back when destroyed unless
 * commit ran, so an exception between the two undoes the work.
 */
#include "kalo/local/Database.h"

#include <sqlite3.h>

namespace kalo::local
{
    Database::~Database()
    {
        if (connection != nullptr)
            sqlite3_close_v2 (connection);
    }

    void Database::fail (const std::string& what) const
    {
        // When no handle exists yet, "no database" takes the place of SQLite's text.
        throw StorageError (what + ": " + (connection != nullptr ? sqlite3_errmsg (connection) : "no database"));
    }

    void Database::open (const std::filesystem::path& file)
    {
        // SQLITE_OPEN_FULLMUTEX puts the connection in serialized mode, so threads may share it;
        // the file is created when it is missing.
        if (sqlite3_open_v2 (file.string().c_str(), &connection,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
            != SQLITE_OK)
            fail ("Can't open " + file.string());

        // Another process holding the file briefly (a backup, a second service) is waited for, not failed on.
        sqlite3_busy_timeout (connection, 5000);

        // Reading the schema is the first real access: it tells a database from any other file.
        execute ("PRAGMA foreign_keys = ON");
        // A file that is not a database makes next throw here, so open fails rather than some
        // later query.
        prepare ("SELECT count(*) FROM sqlite_master").next();
    }

    void Database::execute (const char* sql)
    {
        char* message = nullptr;

        if (sqlite3_exec (connection, sql, nullptr, nullptr, &message) != SQLITE_OK)
        {
            // The message is copied before sqlite3_free releases it.
            const std::string text = message != nullptr ? message : "unknown problem";
            sqlite3_free (message);
            throw StorageError (text);
        }
    }

    Database::Statement Database::prepare (const char* sql)
    {
        sqlite3_stmt* statement = nullptr;

        // Length -1 reads sql up to its terminating NUL, and only the first statement in it is
        // prepared.
        if (sqlite3_prepare_v2 (connection, sql, -1, &statement, nullptr) != SQLITE_OK)
            fail ("Can't prepare a statement");

        return { *this, statement };
    }

    //==============================================================================
    Database::Statement::Statement (Database& db, sqlite3_stmt* s)
        : owner (&db)
        , statement (s)
    {
    }

    Database::Statement::Statement (Statement&& other) noexcept
        : owner (other.owner)
        , statement (other.statement)
        , nextParameter (other.nextParameter)
    {
        // The moved-from object keeps no statement, and sqlite3_finalize on a null pointer does
        // nothing, so only one destructor finalizes it.
        other.statement = nullptr;
    }

    Database::Statement::~Statement() { sqlite3_finalize (statement); }

    Database::Statement& Database::Statement::bind (const std::string& value)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text, so value may go away before the statement
        // runs. Each bind takes the next parameter position, so binds must come in the order the
        // placeholders appear.
        if (sqlite3_bind_text (statement, nextParameter++, value.data(), (int) value.size(), SQLITE_TRANSIENT)
            != SQLITE_OK)
            owner->fail ("Can't bind a value");

        return *this;
    }

    Database::Statement& Database::Statement::bind (long long value)
    {
        if (sqlite3_bind_int64 (statement, nextParameter++, value) != SQLITE_OK)
            owner->fail ("Can't bind a value");

        return *this;
    }

    Database::Statement& Database::Statement::bind (double value)
    {
        if (sqlite3_bind_double (statement, nextParameter++, value) != SQLITE_OK)
            owner->fail ("Can't bind a value");

        return *this;
    }

    Database::Statement& Database::Statement::bindNull()
    {
        if (sqlite3_bind_null (statement, nextParameter++) != SQLITE_OK)
            owner->fail ("Can't bind a value");

        return *this;
    }

    bool Database::Statement::next()
    {
        // Returns true with a row ready to read and false once the statement is done; anything
        // else throws, including a database still busy after the timeout.
        const auto result = sqlite3_step (statement);

        if (result == SQLITE_ROW)
            return true;

        if (result == SQLITE_DONE)
            return false;

        owner->fail ("Can't run a statement");
    }

    void Database::Statement::run()
    {
        // Steps past every row, for statements run only for their effect.
        while (next())
        {
        }
    }

    std::string Database::Statement::text (int column) const
    {
        // Reading the column as a blob gives its exact bytes, embedded NULs included; a NULL or
        // zero-length value gives an empty string.
        const auto* bytes = static_cast<const char*> (sqlite3_column_blob (statement, column));
        return bytes == nullptr ? std::string()
                                : std::string (bytes, (std::size_t) sqlite3_column_bytes (statement, column));
    }

    long long Database::Statement::integer (int column) const { return sqlite3_column_int64 (statement, column); }

    double Database::Statement::real (int column) const { return sqlite3_column_double (statement, column); }

    bool Database::Statement::isNull (int column) const
    {
        return sqlite3_column_type (statement, column) == SQLITE_NULL;
    }

    //==============================================================================
    Database::Transaction::Transaction (Database& d)
        : db (d)
    {
        // IMMEDIATE takes the write lock now, so a conflicting writer is met, and waited for up to
        // the busy timeout, at the start rather than halfway through.
        db.execute ("BEGIN IMMEDIATE");
    }

    Database::Transaction::~Transaction()
    {
        if (! done)
        {
            try
            {
                // A destructor must not throw, and this one may run while another exception is
                // unwinding the stack.
                db.execute ("ROLLBACK");
            }
            catch (const StorageError&)
            {
                // The transaction is already gone with the failure that brought us here.
            }
        }
    }

    void Database::Transaction::commit()
    {
        // If COMMIT throws, done stays false and the destructor tries a rollback.
        db.execute ("COMMIT");
        done = true;
    }
} // namespace kalo::local
