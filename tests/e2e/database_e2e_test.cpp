// The records sent on to a real PostgreSQL server: refused URLs, a server stopped mid-run, one
// that never answers, a restart catching up and records push.
#include <QCryptographicHash>
#include <QStringList>
#include <QTcpServer>
#include <thread>

#include "program_test.h"
#include "support/postgres_server.h"

namespace {

class DatabaseE2E : public ProgramTest {
protected:
    // A small fleet's update, its records in `log` and on to `database`.
    std::vector<std::string> Fleet(int keypads, const std::string& log, const std::string& database) {
        return {FLASH,     "--simulate", std::to_string(keypads), "--jobs",     "1",      "--yes",
                "--quiet", "--log",      (dir / log).string(),    "--database", database, "firmware",
                firmware};
    }
    size_t Lines(const std::string& log) {
        std::string text = ReadAll(dir / log);
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    // How many of the log's lines the table has: a row's id is the SHA-256 of its line as the log has it.
    std::string Rows(const std::string& log) {
        QStringList ids;
        for (const QByteArray& line : QByteArray::fromStdString(ReadAll(dir / log)).split('\n'))
            if (!line.isEmpty()) ids << "'" + QCryptographicHash::hash(line, QCryptographicHash::Sha256).toHex() + "'";
        return server.Query("SELECT count(*) FROM orbix_records WHERE record_id IN (" + ids.join(",").toStdString() +
                            ")");
    }
    int Count() {
        std::string rows = server.Query("SELECT count(*) FROM orbix_records");
        return std::isdigit(static_cast<unsigned char>(rows[0])) ? std::stoi(rows) : 0;
    }

    CPostgresServer server;
    std::string firmware = Write("small.s", SMALL_FIRMWARE);
};

TEST_F(DatabaseE2E, EveryRecordOnceThroughAnOutageAHungServerAndARestart) {
    ASSERT_TRUE(server.Ready()) << ReadAll(std::filesystem::path(getenv("PGPASSFILE")).parent_path() / "commands.log");

    // Turned down for good before any keypad is sent anything, saying why.
    for (auto [url, reason] :
         {std::pair{server.Url("line", "nowhere"), "database \"nowhere\" does not exist"},
          std::pair{server.Url("nobody"), "has no password for nobody@127.0.0.1"},
          std::pair{std::string("postgresql://line@no-such-host.invalid/quality"), "no-such-host.invalid"},
          std::pair{std::string("postgresql://line:secret@127.0.0.1/quality"), "it holds a password"}}) {
        ProcessResult refused = RunProgram(Fleet(1, "refused.jsonl", url), 20);
        EXPECT_EQ(refused.exitCode, 2) << refused.output;
        EXPECT_TRUE(Has(refused.output, reason)) << refused.output;
        EXPECT_EQ(Lines("refused.jsonl"), 0u);
    }

    // The server stopped while the fleet writes, and started again: every record goes in once.
    CProcess fleet(Fleet(5, "fleet.jsonl", server.Url()));
    for (double start = MonotonicSeconds(); Count() < 2 && MonotonicSeconds() - start < 20;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(Count(), 2) << fleet.Output();
    ASSERT_TRUE(server.Stop());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(server.Start());
    ProcessResult ended = fleet.Wait(60);
    EXPECT_EQ(ended.exitCode, 0) << ended.output;
    EXPECT_EQ(Lines("fleet.jsonl"), 10u);
    EXPECT_EQ(Rows("fleet.jsonl"), "10") << ended.output;

    // A server that never answers holds nothing for long, and the run says what waits.
    QTcpServer silent;  // the kernel takes the connections; nothing ever reads them
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const double before = MonotonicSeconds();
    ProcessResult hung = RunProgram(
        Fleet(2, "hung.jsonl", "postgresql://line@127.0.0.1:" + std::to_string(silent.serverPort()) + "/quality"), 60);
    EXPECT_EQ(hung.exitCode, 0) << hung.output;
    EXPECT_LT(MonotonicSeconds() - before, 20) << hung.output;
    EXPECT_TRUE(Has(hung.output, "orbix-flash records push " + (dir / "hung.jsonl").string())) << hung.output;

    // Started again on the same log, a run first sends what the table lacks of it.
    ProcessResult again = RunProgram(Fleet(1, "hung.jsonl", server.Url()), 30);
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(Lines("hung.jsonl"), 6u);
    EXPECT_EQ(Rows("hung.jsonl"), "6");

    // A user the server lets read but not write: the records stay in the log, and the run says so.
    server.Query("CREATE ROLE reader LOGIN PASSWORD 'line-pw'; GRANT SELECT ON orbix_records TO reader");
    std::ofstream(getenv("PGPASSFILE"), std::ios::app) << "*:*:*:reader:line-pw\n";
    ProcessResult reader = RunProgram(Fleet(1, "reader.jsonl", server.Url("reader")), 30);
    EXPECT_EQ(reader.exitCode, 0) << reader.output;
    EXPECT_TRUE(
        Has(reader.output, "the database would not take 2 record(s) of " + (dir / "reader.jsonl").string() +
                               ", which stay in the log only: ERROR: permission denied for table orbix_records"))
        << reader.output;

    // By hand, from any log: what the table lacks, never twice; a line cut short is no record.
    std::string line = ReadAll(dir / "fleet.jsonl").substr(0, ReadAll(dir / "fleet.jsonl").find('\n') + 1);
    Write("other.jsonl", line.substr(0, 40) + "\n" + "{\"type\":\"result\",\"unit_id\":\"from-elsewhere\",\"file\":\"" +
                             firmware + "\"}\n");
    ProcessResult pushed = RunProgram({FLASH, "records", "push", (dir / "fleet.jsonl").string(),
                                       (dir / "other.jsonl").string(), "--database", server.Url()},
                                      20);
    EXPECT_EQ(pushed.exitCode, 0) << pushed.output;
    EXPECT_TRUE(Has(pushed.output, "fleet.jsonl: 0 record(s) sent, 10 already in the database")) << pushed.output;
    EXPECT_TRUE(Has(pushed.output, "other.jsonl: 1 record(s) sent, 0 already")) << pushed.output;
    EXPECT_EQ(server.Query("SELECT count(*), count(DISTINCT record_id) FROM orbix_records"), "17|17");
    EXPECT_EQ(server.Query("SELECT count(*) FROM orbix_records WHERE type = 'result' AND outcome = 'ok' AND "
                           "start IS NOT NULL AND memory_id ? 'program_index'"),
              "8");
}

}  // namespace
