// The tests' own PostgreSQL on a port that another server holds: a port found free can be
// taken by another test's server before this one's postmaster binds it, and that server
// answers as readily as ours would. A cluster that took it for its own would put two tests
// into one database.

#include "PostgresCluster.h"

#include <gtest/gtest.h>

using kxtest::PostgresCluster;

TEST(PostgresClusterTest, APortAnotherServerHoldsIsNeverTakenForItsOwnServer)
{
    QString error;
    PostgresCluster other;
    ASSERT_TRUE(other.start(error)) << error.toStdString();
    ASSERT_TRUE(other.execute(QStringLiteral("CREATE DATABASE held_by_other"), error))
        << error.toStdString();

    PostgresCluster cluster;
    cluster.setPort(other.port());
    ASSERT_TRUE(cluster.start(error)) << error.toStdString();
    EXPECT_NE(cluster.port(), other.port());
    // Its server is its own: the other's database is not there.
    EXPECT_EQ(cluster.scalar(QStringLiteral("postgres"),
                             QStringLiteral("SELECT count(*) FROM pg_database WHERE "
                                            "datname = 'held_by_other'"),
                             error),
              QStringLiteral("0"))
        << error.toStdString();
}
