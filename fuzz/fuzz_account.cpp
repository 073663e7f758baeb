// Account against an account block of any size and content.
//
// The block's first balance decides whether the account is asked for
// (command 3) once; the 32 bytes reach the host bit for bit when the block
// holds them, and nothing reaches it otherwise. The result is always 0.
#include "fuzz_support.h"

namespace {

using namespace talvin;
using namespace talvin::fuzz;

bool Plausible(double balance) { return balance > 0.0 && balance <= 30000000.0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    FreshMachine(in);
    TalvinControlBlock* cb = MakeControlBlock(in);
    const DataBlock block = MakeDataBlock(in, TALVIN_BLOCK_ACCOUNT, 8, 8);
    Advisor advisor(in, cb, 4);

    HostArray<TalvinAccount> host(1);
    sim::ClearStores();
    const int result = Account(host.data());
    Trace("Account = %d, block of %zu bytes, %zu stores", result, block.size, sim::Stores().size());

    CheckNoLeaks("Account");
    host.CheckGuards("Account");
    CheckBlockUnchanged(block);
    CheckStores(ST_COMMAND | ST_DONE, "Account");
    advisor.CheckAdvisorFieldsKept("Account");
    // 0 exactly when the record was written; the record untouched is said.
    if (block.bytes && block.size >= sizeof(TalvinAccount)) {
        FUZZ_CHECK(result == 0, "Account gave %d with its record written", result);
        FUZZ_CHECK(std::memcmp(host.RecordBytes(0), block.snapshot.data(), sizeof(TalvinAccount)) == 0,
                   "the account differs from the block's 32 bytes");
    } else {
        FUZZ_CHECK(result == TALVIN_NOT_POSTED || result == TALVIN_ACCOUNT_NOT_READ,
                   "Account gave %d with its record untouched", result);
        FUZZ_CHECK(host.RecordUntouched(0), "an account written from a block of %zu bytes", block.size);
    }

    double balance = 0.0;
    const bool readable = block.bytes && block.size >= sizeof balance;
    if (readable) std::memcpy(&balance, block.snapshot.data(), sizeof balance);
    size_t posts = 0;
    for (const sim::Store& s : sim::Stores()) posts += s.offset == offsetof(TalvinControlBlock, command);
    const size_t expectedPosts = readable && !Plausible(balance) ? 1 : 0;
    FUZZ_CHECK(posts == expectedPosts, "Account posted %zu times for a balance of %.17g (block of %zu bytes)",
               posts, balance, block.size);
    return 0;
}
