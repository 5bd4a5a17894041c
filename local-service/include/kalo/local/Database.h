#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace kalo::local
{
    /** A record could not be read or written; the service answers it as its own failure. */
    struct StorageError : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    /** One SQLite connection. Statements are fixed texts of this program; every value goes in as a bound
        parameter, never as part of the SQL. Failures throw StorageError with SQLite's explanation. */
    class Database
    {
    public:
        Database() = default;
        ~Database();

        Database (const Database&) = delete;
        Database& operator= (const Database&) = delete;

        /** Opens (creating when missing) the file; throws when it cannot be opened or is not a database. */
        void open (const std::filesystem::path& file);

        class Statement
        {
        public:
            ~Statement();
            Statement (Statement&&) noexcept;
            Statement (const Statement&) = delete;
            Statement& operator= (const Statement&) = delete;
            Statement& operator= (Statement&&) = delete;

            // Each call binds the next "?" of the statement.
            Statement& bind (const std::string&);
            Statement& bind (long long);
            Statement& bind (int value) { return bind ((long long) value); }
            Statement& bind (double);
            Statement& bindNull();

            /** Steps once: true when a row is ready to be read, false when the statement is done. */
            bool next();
            /** Steps to the end, for statements that return no rows. */
            void run();

            std::string text (int column) const;
            long long integer (int column) const;
            double real (int column) const;
            bool isNull (int column) const;

        private:
            friend class Database;
            Statement (Database&, sqlite3_stmt*);

            Database* owner;
            sqlite3_stmt* statement;
            int nextParameter = 1;
        };

        Statement prepare (const char* sql);

        /** Runs fixed SQL without parameters (schema, pragmas). */
        void execute (const char* sql);

        /** Everything between construction and `commit` is undone unless `commit` was reached. */
        class Transaction
        {
        public:
            explicit Transaction (Database&);
            ~Transaction();
            void commit();

        private:
            Database& db;
            bool done = false;
        };

    private:
        [[noreturn]] void fail (const std::string& what) const;

        sqlite3* connection = nullptr;
    };
} // namespace kalo::local
