// Transactor pacing, computed on a run clock the test sets: the mean
// inter-arrival time of each rate unit and rate type, the draws of each
// distribution, the due times users are paced to, late starts, and the
// transactor's counts as users enter and leave it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runmaster/run/schedulewalk/tests/schedule_walk_fixture.h"
#include "runmaster/workload/objects/wdl_objects.h"

namespace {
std::string transactor_settings(const char *name, const char *type, int rate, const char *unit,
                                const char *distribution = "CONSTANT", int pct = 0) {
    std::string q = std::string("\"") + name + "\"";
    std::string text = "ASSIGN trans_type TO transactors: " + q + " = \"" + type + "\"\n" +
                       "ASSIGN trans_rate TO transactors: " + q + " = " + std::to_string(rate) + "\n" +
                       "ASSIGN trans_rate_unit TO transactors: " + q + " = \"" + unit + "\"\n" +
                       "ASSIGN iat_dist TO transactors: " + q + " = \"" + distribution + "\"\n";
    if (pct > 0) text += "ASSIGN iat_pct_range TO transactors: " + q + " = " + std::to_string(pct) + "\n";
    return text;
}
}  // namespace

TEST_F(ScheduleWalkTest, MeanInterArrivalTimeOfEachRateUnitAndType) {
    script("a");
    start(transactor_settings("sec", "INDEPENDENT", 2, "SECONDS") +
          transactor_settings("min", "COORDINATED_PERUSERRATE", 120, "MINUTES") +
          transactor_settings("hour", "COORDINATED_TOTALRATE", 7200, "HOURS") +
          transactor_settings("day", "INDEPENDENT", 864, "DAYS") +
          "N_users = 10\nASSIGN tasks TO users: 1 THRU 10 = [TRANSACTOR \"sec\" (TSIDX(0) ; TSIDX(0)) ; "
          "TRANSACTOR \"min\" (TSIDX(0) ; TSIDX(0)) ; TRANSACTOR \"hour\" (TSIDX(0) ; TSIDX(0)) ; "
          "TRANSACTOR \"day\" (TSIDX(0) ; TSIDX(0))]\n");
    EXPECT_DOUBLE_EQ(transactor("sec").mean_iat_ms, 500);
    // 120 per minute for each of 10 users: 20 per second.
    EXPECT_DOUBLE_EQ(transactor("min").mean_iat_ms, 50);
    EXPECT_DOUBLE_EQ(transactor("hour").mean_iat_ms, 500);
    EXPECT_DOUBLE_EQ(transactor("day").mean_iat_ms, 100000);
    for (const char *name : {"sec", "min", "hour", "day"})
        EXPECT_EQ(inter_arrival_time(walks_[0], find_transactor(name)->number),
                  static_cast<int32_t>(transactor(name).mean_iat_ms + 0.499))
            << name;
}

TEST_F(ScheduleWalkTest, DrawsOfEachDistribution) {
    start(transactor_settings("uni", "COORDINATED_TOTALRATE", 60, "MINUTES", "UNIFORM", 10) +
          transactor_settings("exp", "COORDINATED_TOTALRATE", 4, "SECONDS", "NEGEXP") +
          transactor_settings("iexp", "INDEPENDENT", 4, "SECONDS", "NEGEXP") +
          "N_users = 2\nASSIGN tasks TO users: {\n"
          " 1 = [TRANSACTOR \"uni\" (delay(1) ; delay(2)) ; TRANSACTOR \"exp\" (delay(1) ; delay(2))]\n"
          " 2 = [TRANSACTOR \"iexp\" (delay(1) ; delay(2))]\n}\n");
    const int uni = find_transactor("uni")->number, exp = find_transactor("exp")->number;
    EXPECT_DOUBLE_EQ(transactor("uni").half_range_ms, 100);
    int low = 0, high = 0;
    for (int n = 0; n < 2000; ++n) {
        const int32_t iat = inter_arrival_time(walks_[0], uni);
        ASSERT_GE(iat, 900);
        ASSERT_LE(iat, 1100);
        low += iat < 1000;
        high += iat > 1000;
    }
    EXPECT_GT(low, 800);
    EXPECT_GT(high, 800);

    // A coordinated transactor draws from its own stream, seeded as
    // documented, rounded to the nearest millisecond.
    tss_rand_stream *stream = alloc_rand(17);
    seed_rand(stream, schedule_walk_stream_seed(seed_, exp));
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(inter_arrival_time(walks_[0], exp), static_cast<int32_t>(next_negexp_dbl(stream, 250) + 0.499));
    free_rand(stream);
    double sum = 0;
    for (int n = 0; n < 4000; ++n) sum += inter_arrival_time(walks_[1], find_transactor("iexp")->number);
    EXPECT_NEAR(sum / 4000, 250, 250 * 5 / std::sqrt(4000.0));

    // An independent transactor draws from the user's second stream: the
    // reader marks who needs one; without it the draw is an internal error.
    EXPECT_FALSE(schedule_needs_second_stream(walks_[0].root));
    EXPECT_TRUE(schedule_needs_second_stream(walks_[1].root));
    testing::internal::CaptureStderr();
    EXPECT_THROW(inter_arrival_time(walks_[0], find_transactor("iexp")->number), FatalStop);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("RMA-19-083"), std::string::npos) << err;
}

TEST_F(ScheduleWalkTest, AnIndependentTransactorPacesEachUserFromItsOwnDueTime) {
    script("a");
    script("b");
    start(transactor_settings("t", "INDEPENDENT", 60, "MINUTES") +
          "N_users = 1\nASSIGN tasks TO users: 1 = [TRANSACTOR \"t\" (TSIDX(0) ; TSIDX(1)) : REPS(3) ; delay(9)]\n");
    upshm::Upshm_trn &t = transactor("t");
    clock_ = 10000;
    EXPECT_EQ(next(0), "T:a");
    EXPECT_EQ(record(0).pace_time, 11000);
    EXPECT_EQ(t.state, upshm::TRN_STATE_ACTIVE);
    EXPECT_EQ(t.first_activation, 10000);
    EXPECT_EQ(t.active_users, 1);
    EXPECT_EQ(t.participating_users, 1);
    EXPECT_EQ(record(0).transactor, find_transactor("t")->number);
    EXPECT_EQ(record(0).first_active, 10000);
    clock_ = 10500;
    EXPECT_EQ(next(0), "T:b");
    record(0).pace_time = 0;    // the request loop clears it before each walk
    EXPECT_EQ(next(0), "T:a");  // second round: due one second after the first
    EXPECT_EQ(record(0).pace_time, 12000);
    EXPECT_EQ(t.completed, 1);
    EXPECT_EQ(t.late_starts, 0);
    EXPECT_EQ(next(0), "T:b");
    clock_ = 20000;  // long past the due time: a late start, no pacing
    EXPECT_EQ(next(0), "T:a");
    EXPECT_EQ(record(0).pace_time, 0);
    EXPECT_EQ(t.late_starts, 1);
    EXPECT_EQ(t.requests, 3);
    EXPECT_EQ(t.next_due, 13000);
    EXPECT_EQ(next(0), "T:b");
    clock_ = 21000;
    EXPECT_EQ(next(0), "D10:9");  // the repetitions are over: the user leaves
    EXPECT_EQ(t.state, upshm::TRN_STATE_INACTIVE);
    EXPECT_EQ(t.active_users, 0);
    EXPECT_EQ(t.participating_users, 0);
    EXPECT_EQ(t.completed, 3);
    EXPECT_EQ(t.active_time, 11000);
    EXPECT_EQ(record(0).transactor, -1);
    EXPECT_EQ(record(0).pace_time, 0);
}

TEST_F(ScheduleWalkTest, ACoordinatedTransactorPacesAllItsUsersFromOneDueTime) {
    script("a");
    script("b");
    start(transactor_settings("t", "COORDINATED_TOTALRATE", 2, "SECONDS") +
          "N_users = 2\nASSIGN tasks TO users: 1 THRU 2 = [TRANSACTOR \"t\" (TSIDX(0) ; TSIDX(1)) : REPS(4)]\n");
    upshm::Upshm_trn &t = transactor("t");
    clock_ = 1000;
    // The users first meet at the transactor's sync point.
    EXPECT_EQ(next(0), "Y:t");
    EXPECT_EQ(next(1), "Y:t");
    EXPECT_EQ(next(0), "T:a");
    EXPECT_EQ(record(0).pace_time, 1500);
    EXPECT_NE(errors_.find("RMA-14-050"), std::string::npos) << errors_;  // participants are not all there
    EXPECT_EQ(next(1), "T:a");
    EXPECT_EQ(record(1).pace_time, 2000);
    EXPECT_EQ(t.active_users, 2);
    EXPECT_EQ(next(0), "T:b");
    EXPECT_EQ(next(0), "T:a");
    EXPECT_EQ(record(0).pace_time, 2500);
    EXPECT_EQ(next(1), "T:b");
    EXPECT_EQ(next(1), "T:a");
    EXPECT_EQ(record(1).pace_time, 3000);
    EXPECT_EQ(t.requests, 4);
    // Four requests in all end the node for both users.
    EXPECT_EQ(next(0), "T:b");
    EXPECT_EQ(next(0), "done");
    EXPECT_EQ(t.active_users, 1);
    EXPECT_EQ(t.state, upshm::TRN_STATE_ACTIVE);
    EXPECT_EQ(next(1), "T:b");
    clock_ = 4000;
    EXPECT_EQ(next(1), "done");
    EXPECT_EQ(t.active_users, 0);
    EXPECT_EQ(t.state, upshm::TRN_STATE_INACTIVE);
    EXPECT_EQ(t.active_time, 3000);
}
