// The error state, the handler dispatch and the retry of a failed step.
#include "services/errors.h"

#include <gtest/gtest.h>

namespace coco {
namespace {

// The handler and the error state outlive a test, and handlers capture the test's locals by
// reference. Without the reset a later failure could call one whose locals are gone.
class ErrorsTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetErrorStateForTesting(); }
};

TEST_F(ErrorsTest, ReportTextShowsLocationOnlyWhenNotZero) {
  // Each part ends in a blank, hence the two blanks before "at". Location 0 means that none is
  // known.
  EXPECT_EQ(ErrorReportText(76, 2223), "Error 76  at pgm-ctr: 2223 ");
  EXPECT_EQ(ErrorReportText(52, 0), "Error 52 ");
}

TEST_F(ErrorsTest, WithoutHandlerAFailureIsFatalWithItsLocation) {
  try {
    Step(311, [] { Fail(kPathNotFound); });
    FAIL() << "the step did not end the program";
  } catch (const FatalError& fatal) {
    EXPECT_EQ(fatal.number, 76);
    EXPECT_EQ(fatal.location, 311);
  }
}

TEST_F(ErrorsTest, ResumeRunsTheFailedStepAgainWithTheErrorStateSeen) {
  int attempts = 0;
  int seen_number = 0, seen_mark = 0;
  long seen_location = 0;
  SetLineMark(207);
  // The first two attempts fail and each runs this handler, which has the step run again. The
  // third returns 3, and that becomes the result of Step.
  InstallErrorHandler([&] {
    seen_number = ErrorNumber();
    seen_mark = ErrorLineMark();
    seen_location = ErrorLocation();
    ResumeFailedStep();
  });
  int result = Step(42, [&] {
    if (++attempts < 3) Fail(kDeviceTimeout);
    return attempts;
  });
  EXPECT_EQ(result, 3);
  EXPECT_EQ(seen_number, 24);
  EXPECT_EQ(seen_mark, 207);
  EXPECT_EQ(seen_location, 42);
  EXPECT_EQ(ErrorNumber(), 0) << "resume clears the error state";
}

TEST_F(ErrorsTest, HandlerThatReturnsIsError19AndErrorInsideHandlerIsFatal) {
  // Returning without a resume replaces the first error, so the fatal number is not that of
  // kDiskFull.
  InstallErrorHandler([] {});
  try {
    Step(5, [] { Fail(kDiskFull); });
    FAIL();
  } catch (const FatalError& fatal) {
    EXPECT_EQ(fatal.number, kHandlerDidNotResume);
  }
  // The second half needs a fresh state, without what the first fatal error left behind.
  ResetErrorStateForTesting();
  // The inner step fails while the handler runs, so the handler is not entered again. The fatal
  // error carries the inner number and location 77, not those of step 6.
  InstallErrorHandler([] { Step(77, [] { Fail(kDiskMediaError); }); });
  try {
    Step(6, [] { Fail(kDiskFull); });
    FAIL();
  } catch (const FatalError& fatal) {
    EXPECT_EQ(fatal.number, kDiskMediaError);
    EXPECT_EQ(fatal.location, 77);
  }
}

TEST_F(ErrorsTest, ResumeOutsideHandlerIsError20AndEndProgramCarriesStatus) {
  try {
    // No Step surrounds this call, so the error arrives as a plain HostError instead of a
    // FatalError.
    ResumeFailedStep();
    FAIL();
  } catch (const HostError& error) {
    EXPECT_EQ(error.number(), kResumeWithoutError);
  }
  // Ending the program is a proper way out of a handler: it passes through Step as ProgramEnd and
  // does not count as a missing resume.
  InstallErrorHandler([] { EndProgram(1); });
  try {
    Step(1, [] { Fail(kDeviceUnavailable); });
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
}

TEST_F(ErrorsTest, WhileErrorsGoToTheCallerTheHandlerIsNotRun) {
  int handled = 0;
  InstallErrorHandler([&] {
    ++handled;
    ResumeFailedStep();
  });
  int attempts = 0;
  try {
    // The guards nest, and both are destroyed by unwinding before the catch block is entered.
    const StepErrorsToCaller outer;
    const StepErrorsToCaller inner;
    Step(88, [&] {
      ++attempts;
      Fail(kPathNotFound, "gone");
    });
    FAIL() << "the error did not reach the caller";
  } catch (const HostError& error) {
    EXPECT_EQ(error.number(), kPathNotFound);
    EXPECT_EQ(error.detail(), "gone");
  }
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(attempts, 1) << "the step is not run again";
  EXPECT_EQ(ErrorNumber(), 0) << "the error state is untouched";
  // Once the guards are gone the handler takes failures again.
  Step(89, [&] {
    // attempts is already 1 here: the first run makes it 2 and fails, the run after the resume
    // makes it 3 and passes, so the handler is called once.
    if (++attempts < 3) Fail(kDeviceTimeout);
  });
  EXPECT_EQ(handled, 1);
}

TEST_F(ErrorsTest, ErrnoMapping) {
  struct Row {
    int errno_value;
    bool directory;
    int expected;
  };
  // The expected numbers are written out so that a changed constant shows up. ENOENT stands twice
  // because the flag decides it: 53 for a file, 76 for a directory.
  const Row rows[] = {{ENOENT, false, 53},    {ENOENT, true, 76},        {ENOTDIR, false, 76},
                      {EACCES, false, 75},    {EPERM, false, 75},        {EISDIR, false, 75},
                      {EROFS, false, 70},     {EMFILE, false, 67},       {ENFILE, false, 67},
                      {ENOSPC, false, 61},    {EDQUOT, false, 61},       {EIO, false, 72},
                      {ENOMEDIUM, false, 71}, {ENXIO, false, 68},        {ENODEV, false, 68},
                      {ENOMEM, false, 7},     {ENAMETOOLONG, false, 64}, {EBUSY, false, 51}};
  for (const Row& row : rows) {
    EXPECT_EQ(ErrorFromErrno(row.errno_value, row.directory), row.expected)
        << "errno " << row.errno_value;
  }
}

}  // namespace
}  // namespace coco
