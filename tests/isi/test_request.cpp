// Data requests: the stream specifier syntax, the request records and their
// look-ups, and the comparisons of stream names.
#include "isi/isi.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Lets unique_ptr release a request through the library's own free call instead of delete.
// unique_ptr skips the deleter when it holds null, so the tests that expect a failed allocation
// need no special handling.
struct Free {
    void operator()(ISI_DATA_REQUEST* req) const { isiFreeDataRequest(req); }
};
using RequestPtr = std::unique_ptr<ISI_DATA_REQUEST, Free>;

// "sta/chn/loc" of every window, for comparing whole requests at once.
std::vector<std::string> Windows(const ISI_DATA_REQUEST* req)
{
    // Reads twind, so it suits time-window requests only. An nreq of 0 gives an empty vector, and
    // blanks in a location are kept, which is why expected texts end in two spaces.
    std::vector<std::string> out;
    for (int i = 0; i < req->nreq; ++i)
        out.push_back(std::string(req->twind[i].name.sta) + "/" + req->twind[i].name.chn + "/" +
                      req->twind[i].name.loc);
    return out;
}

TEST(IsiRequest, StreamSpecifiers)
{
    // One row of the table: a null spec stands for no specifier at all, and windows goes unread
    // when valid is false.
    struct Case {
        const char* spec;
        bool valid;
        std::vector<std::string> windows;
    };
    // The long row shows the field limits: "ABCDEFGHIJ" is cut to 7 characters, "BHZZ" to 3 and
    // "001" to 2. A location left out becomes two blanks, and in "ABC..BHZ" the doubled dot counts
    // as one separator, so BHZ is still the channel.
    const Case cases[] = {
        {nullptr, true, {"*/*/*"}},
        {"ABC.BHZ+XYZ.LHZ.10", true, {"ABC/BHZ/  ", "XYZ/LHZ/10"}},
        {"ABC", false, {}},
        {"ABC.BHZ+", true, {"ABC/BHZ/  "}},
        {"ABC..BHZ", true, {"ABC/BHZ/  "}},
        {"ABCDEFGHIJ.BHZZ.001", true, {"ABCDEFG/BHZ/00"}},
        {"A,B:C;D", true, {"A/B/C"}},  // fields after the third are ignored
        {"A/B\\C", true, {"A/B/C"}},
        {"ABC.BHZ+XYZ", false, {}},   // one bad entry spoils the whole specifier
    };
    for (const Case& c : cases) {
        // The null row needs a substitute text here, since the trace message is built from a C
        // string.
        SCOPED_TRACE(c.spec ? c.spec : "NULL");
        RequestPtr req(isiAllocSimpleDataRequest(100.0, 200.0, c.spec));
        // A rejected specifier yields no request, so the loop must move on before the checks below
        // dereference it.
        if (!c.valid) {
            EXPECT_EQ(req, nullptr);
            continue;
        }
        ASSERT_NE(req, nullptr);
        EXPECT_EQ(req->type, ISI_REQUEST_TYPE_TWIND);
        EXPECT_EQ(req->policy, ISI_RECONNECT_POLICY_MIN_GAP);
        EXPECT_EQ(req->format, ISI_FORMAT_GENERIC);
        EXPECT_EQ(req->compress, ISI_COMP_GZIP);
        // Comparing the whole list checks the number of windows and their order along with the
        // names.
        EXPECT_EQ(Windows(req.get()), c.windows);
        for (int i = 0; i < req->nreq; ++i) {
            EXPECT_EQ(req->twind[i].beg, 100.0);
            EXPECT_EQ(req->twind[i].end, 200.0);
        }
    }

    ISI_STREAM_NAME name;
    // Cleared first so that the EINVAL below can only come from this call and not from an earlier
    // failure.
    errno = 0;
    EXPECT_FALSE(isiStringToStreamName(nullptr, &name));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(isiStringToStreamName("ABC.BHZ", &name));
    EXPECT_STREQ(name.chnloc, "");
}

TEST(IsiRequest, SeqnoRequests)
{
    // Signature 1, counter 5. The null end passed below is replaced by the default end number.
    ISI_SEQNO beg = {1, 5};
    RequestPtr req(isiAllocSimpleSeqnoRequest(&beg, nullptr, "ABC+LONGSITENAME"));
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->type, ISI_REQUEST_TYPE_SEQNO);
    EXPECT_EQ(req->format, ISI_FORMAT_NATIVE);
    // Must stop the test on a mismatch, because the next lines index both entries.
    ASSERT_EQ(req->nreq, 2);
    EXPECT_STREQ(req->seqno[0].site, "ABC");
    // Site names are cut to 7 characters, so "LONGSITENAME" becomes "LONGSIT".
    EXPECT_STREQ(req->seqno[1].site, "LONGSIT");
    EXPECT_EQ(req->seqno[0].beg.counter, 5u);
    EXPECT_EQ(req->seqno[0].end.signature, ISI_DEFAULT_END_SEQNO.signature);

    RequestPtr two(isiAllocSimpleSeqnoRequest(nullptr, nullptr, "ABC+XYZ"));
    ASSERT_NE(two, nullptr);
    // The look-up returns a pointer into the request's own array, not a copy, so the result must
    // not outlive the request.
    EXPECT_EQ(isiLocateSeqnoRequest("XYZ", two.get()), &two->seqno[1]);
    EXPECT_EQ(isiLocateSeqnoRequest("QQQ", two.get()), nullptr);
    // With a null begin the request starts at the newest data; compare the explicit begin of the
    // first request.
    EXPECT_EQ(two->seqno[0].beg.signature, ISI_SEQNO_SIG_NEWEST);

    RequestPtr def(isiAllocDefaultSeqnoRequest());
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->nreq, 1);
    EXPECT_STREQ(def->seqno[0].site, "*");
    EXPECT_EQ(def->seqno[0].end.signature, ISI_SEQNO_SIG_KEEPUP);

    RequestPtr windows(isiAllocDefaultDataRequest());
    errno = 0;
    EXPECT_EQ(isiLocateSeqnoRequest("ABC", windows.get()), nullptr);
    EXPECT_EQ(errno, EINVAL) << "no entry array";
}

TEST(IsiRequest, LocateWindowByExactName)
{
    // The order matters: the wildcard comes first, so a look-up that honoured wildcards would stop
    // at index 0 for each packet below. The last entry has no location and so is stored with two
    // blanks.
    RequestPtr req(isiAllocSimpleDataRequest(ISI_NEWEST, ISI_KEEPUP, "*.*.*+ABC.BHZ.00+ABC.BHZ"));
    ASSERT_NE(req, nullptr);
    ISI_STREAM_NAME packet;
    isiStaChnLocToStreamName("ABC", "BHZ", "00", &packet);
    EXPECT_EQ(isiLocateTwindRequest(&packet, req.get()), &req->twind[1]);
    // The wildcard window matches in wildcard comparisons only.
    EXPECT_EQ(isiStreamNameCompareWild(&req->twind[0].name, &packet), 0);
    EXPECT_FALSE(isiStreamNameMatch(&req->twind[0].name, &packet));
    isiStaChnLocToStreamName("ABC", "BHZ", "  ", &packet);
    EXPECT_EQ(isiLocateTwindRequest(&packet, req.get()), &req->twind[2]);
    // A location of NUL bytes on the wire unpacks as an empty text: the same
    // location as the request's two blanks.
    isiStaChnLocToStreamName("ABC", "BHZ", "", &packet);
    EXPECT_EQ(isiLocateTwindRequest(&packet, req.get()), &req->twind[2]);
    isiStaChnLocToStreamName("XYZ", "BHZ", "00", &packet);
    EXPECT_EQ(isiLocateTwindRequest(&packet, req.get()), nullptr);
    errno = 0;
    EXPECT_EQ(isiLocateTwindRequest(nullptr, req.get()), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(IsiRequest, Comparisons)
{
    ISI_STREAM_NAME a, b;
    isiStaChnLocToStreamName("ABC", "BHZ", "00", &a);
    isiStaChnLocToStreamName("ABC", "BHN", "00", &b);
    // Only the channels differ, and "BHZ" sorts after "BHN", so the result is positive; swapping
    // the arguments must flip the sign.
    EXPECT_GT(isiStreamNameCompare(&a, &b), 0);
    EXPECT_LT(isiStreamNameCompare(&b, &a), 0);
    // The channels alone would order these the other way, "BHZ" after "AAA", so a negative result
    // shows that ABC against ABD settles it.
    isiStaChnLocToStreamName("ABD", "AAA", "00", &b);
    EXPECT_LT(isiStreamNameCompare(&a, &b), 0) << "station decides first";
    isiStaChnLocToStreamName("*", "BHZ", "10", &b);
    EXPECT_NE(isiStreamNameCompareWild(&a, &b), 0) << "location still differs";
    isiStaChnLocToStreamName("*", "BHZ*", "00", &b);  // "BHZ*" is cut to BHZ
    EXPECT_EQ(isiStreamNameCompareWild(&a, &b), 0);
    isiStaChnLocToStreamName("*", "B*", "00", &b);
    EXPECT_NE(isiStreamNameCompareWild(&a, &b), 0) << "'*' inside a field is no pattern";
    // A lone "*" matches any site, but "AB*" is compared as plain text and differs from "ABC".
    EXPECT_EQ(isiSiteNameCompareWild("ABC", "*"), 0);
    EXPECT_NE(isiSiteNameCompareWild("ABC", "AB*"), 0);
}

TEST(IsiRequest, RecordLifecycle)
{
    ISI_DATA_REQUEST req;
    // Fills the record with a non-zero pattern, so the zero count and null pointers checked below
    // must have been written by the initialisation.
    memset(&req, 0x5A, sizeof req);
    ASSERT_TRUE(isiInitDataRequest(&req));
    EXPECT_EQ(req.nreq, 0);
    EXPECT_EQ(req.twind, nullptr);
    EXPECT_EQ(req.slist, nullptr);
    EXPECT_FALSE(isiInitDataRequest(nullptr));

    // Each setter returns the request it was given, which lets calls nest; the innermost runs
    // first. Given null, isiSetDatreqType returns null.
    EXPECT_EQ(isiSetDatreqCompress(isiSetDatreqFormat(&req, ISI_FORMAT_GENERIC), ISI_COMP_IDA), &req);
    isiSetDatreqOptions(isiSetDatreqPolicy(isiSetDatreqType(&req, 2), 3), 0x10);
    EXPECT_EQ(isiGetDatreqCompress(&req), ISI_COMP_IDA);
    EXPECT_EQ(isiGetDatreqOptions(&req), 0x10u);
    EXPECT_EQ(req.policy, 3);
    EXPECT_EQ(isiSetDatreqType(nullptr, 1), nullptr);
    errno = 0;
    // Zero is also a valid options value, so errno is what tells a null request apart from one
    // without options.
    EXPECT_EQ(isiGetDatreqOptions(nullptr), 0u);
    EXPECT_EQ(errno, EINVAL);

    // Acknowledged windows arrive as a list and become the entry array.
    LIST_HANDLE* list = listCreate();
    ISI_TWIND_REQUEST tw = {};
    isiStaChnLocToStreamName("ABC", "BHZ", "00", &tw.name);
    tw.beg = 1.0;
    listAppend(list, &tw, sizeof tw);
    // The same local record is changed and appended again. Finding 2.0 at index 1 afterwards shows
    // that list order carries over to the array.
    tw.beg = 2.0;
    listAppend(list, &tw, sizeof tw);
    ASSERT_TRUE(isiCopyTwindListToDataRequest(list, &req));
    ASSERT_EQ(req.nreq, 2);
    EXPECT_EQ(req.twind[1].beg, 2.0);
    // An empty list is no error: the copy succeeds and leaves a count of 0 and a null array in
    // place of the two earlier windows.
    listClear(list);
    ASSERT_TRUE(isiCopyTwindListToDataRequest(list, &req));
    EXPECT_EQ(req.nreq, 0);
    EXPECT_EQ(req.twind, nullptr);

    ISI_SEQNO_REQUEST sq = {"XYZ", {1, 2}, {3, 4}, 0};
    listAppend(list, &sq, sizeof sq);
    ASSERT_TRUE(isiCopySeqnoListToDataRequest(list, &req));
    EXPECT_EQ(req.nreq, 1);
    EXPECT_STREQ(req.seqno[0].site, "XYZ");
    listDestroy(list);

    // Clearing also puts the settings back to their defaults: compress was set to IDA above and
    // returns to gzip. The record itself is a local and must not go to isiFreeDataRequest.
    isiClearDataRequest(&req);  // frees the arrays (checked by the sanitizer)
    EXPECT_EQ(req.seqno, nullptr);
    EXPECT_EQ(req.compress, ISI_COMP_GZIP);
    EXPECT_EQ(isiFreeDataRequest(nullptr), nullptr);
}

// A frame as the connection hands it over: type and payload.
struct Frame {
    std::vector<uint8_t> bytes;
    IACP_FRAME frame;
    // bytes is declared before frame and takes over the payload first, so the pointer and length
    // stored in the body refer to the final buffer.
    Frame(UINT32 type, std::vector<uint8_t> payload) : bytes(std::move(payload)), frame()
    {
        frame.type = type;
        frame.len = (UINT32) bytes.size();
        frame.payload = bytes.data();
    }
    // Deleting the copy also leaves the type without a move. TwindFrame can still return one by
    // value because C++17 builds the returned object directly in the caller's variable.
    Frame(const Frame&) = delete;  // frame points into bytes
};

Frame TwindFrame(const char* spec, double beg)
{
    ISI_TWIND_REQUEST tw = {};
    isiStringToStreamName(spec, &tw.name);
    tw.beg = beg;
    tw.end = ISI_KEEPUP;
    // The buffer has the packed size of a window, which is a separate constant from sizeof the
    // struct; isiPackTwindRequest fills it through a bare pointer.
    std::vector<uint8_t> bytes(ISI_TWIND_REQUEST_SIZE);
    isiPackTwindRequest(bytes.data(), &tw);
    return Frame(ISI_IACP_REQ_TWIND, bytes);
}

TEST(IsiRequest, AcknowledgementEntries)
{
    IACP_INCOMING incoming;
    iacpInitIncoming(&incoming);
    Frame first = TwindFrame("ABC.BHZ", 1.0), second = TwindFrame("XYZ.LHZ.10", 2.0);
    EXPECT_EQ(isiAppendTwindReq(&incoming, &first.frame), ISI_ACK_OK);
    // The first accepted entry fixes the type of the whole collection, which is why the
    // sequence-number entry below is refused as unexpected.
    EXPECT_EQ(incoming.type, (UINT32) ISI_IACP_REQ_TWIND);
    EXPECT_EQ(isiAppendTwindReq(&incoming, &second.frame), ISI_ACK_OK);

    // A sequence-number entry among windows, and a window cut short.
    ISI_SEQNO_REQUEST sq = {"ABC", {1, 2}, {3, 4}, 0};
    std::vector<uint8_t> sqBytes(ISI_SEQNO_REQUEST_SIZE);
    isiPackSeqnoRequest(sqBytes.data(), &sq);
    Frame seqno(ISI_IACP_REQ_SEQNO, sqBytes);
    EXPECT_EQ(isiAppendSeqnoReq(&incoming, &seqno.frame), ISI_ACK_UNEXPECTED);
    Frame cut = TwindFrame("ABC.BHZ", 3.0);
    // Only the stated length shrinks, by one byte; the buffer behind it stays complete, so the
    // refusal rests on len alone.
    cut.frame.len = ISI_TWIND_REQUEST_SIZE - 1;
    EXPECT_EQ(isiAppendTwindReq(&incoming, &cut.frame), ISI_ACK_STORE_FAILED);
    errno = 0;
    EXPECT_EQ(isiAppendTwindReq(nullptr, &cut.frame), ISI_ACK_BAD_ARGUMENTS);
    EXPECT_EQ(errno, EINVAL);

    ISI_DATA_REQUEST req;
    isiInitDataRequest(&req);
    ASSERT_TRUE(isiCopyTwindListToDataRequest(&incoming.list, &req));
    // Just the two accepted windows are present, in order of arrival, so the refused entries left
    // nothing in the list.
    EXPECT_EQ(Windows(&req), (std::vector<std::string>{"ABC/BHZ/  ", "XYZ/LHZ/10"}));
    EXPECT_EQ(req.twind[1].beg, 2.0);
    EXPECT_EQ(req.twind[1].end, ISI_KEEPUP);

    // The reset drops the collected windows and their type. Without it the same sequence-number
    // frame would be refused again.
    iacpResetIncoming(&incoming);
    EXPECT_EQ(isiAppendSeqnoReq(&incoming, &seqno.frame), ISI_ACK_OK);
    ASSERT_TRUE(isiCopySeqnoListToDataRequest(&incoming.list, &req));
    ASSERT_EQ(req.nreq, 1);
    EXPECT_STREQ(req.seqno[0].site, "ABC");
    EXPECT_EQ(req.seqno[0].end.counter, 4u);
    iacpResetIncoming(&incoming);

    // Site-list entries go to the request itself.
    Frame site(ISI_IACP_REQ_SLIST, {'A', 'B', 'C', 0, 0, 0, 0, 'B', 'H', 'Z', ' ', ' '});
    EXPECT_EQ(isiAppendSeqnoSlist(&req, &site.frame), ISI_ACK_OK);
    // The same entry is sent twice on purpose: duplicates are not merged, so the count reaches 2.
    EXPECT_EQ(isiAppendSeqnoSlist(&req, &site.frame), ISI_ACK_OK);
    EXPECT_EQ(listCount(req.slist), 2);
    site.frame.len = 11;
    EXPECT_EQ(isiAppendSeqnoSlist(&req, &site.frame), ISI_ACK_STORE_FAILED);
    EXPECT_EQ(isiAppendSeqnoSlist(nullptr, &site.frame), ISI_ACK_BAD_ARGUMENTS);
    isiClearDataRequest(&req);
    EXPECT_EQ(req.slist, nullptr);
}

TEST(IsiRequest, SiteSpecifier)
{
    // The empty entry between the two plus signs is skipped, leaving two sites rather than three.
    LIST_HANDLE* list = isiExpandSeqnoSiteSpecifier("ABC++XYZ");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(listCount(list), 2);
    EXPECT_STREQ((const char*) list->array[0], "ABC");
    EXPECT_STREQ((const char*) list->array[1], "XYZ");
    listDestroy(list);

    list = isiExpandStreamNameSpecifier("ABC.BHZ.00");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(listCount(list), 1);
    // List entries are untyped. This expander stores whole ISI_STREAM_NAME records, while the site
    // expander above stores plain texts, so the cast must match the call that built the list.
    EXPECT_STREQ(((const ISI_STREAM_NAME*) list->array[0])->loc, "00");
    listDestroy(list);
}

}  // namespace
