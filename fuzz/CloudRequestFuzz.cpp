// The cloud server's request decoder: HTTP/1.1 heads and bodies, then the call they make and its
// JSON request. Inputs are outside bytes from the network.
#include "fuzz/FuzzTargets.h"

#include "CloudServer/HttpRequest.h"
#include "Platform/Cloud/Wire.h"

#include <QByteArray>

#include <cstdlib>

namespace qmfuzz {

namespace {
template <typename Req> void decodeAndCheck(const QJsonObject& json) {
    Req req;
    QString why;
    if (!ck::wire::decode(json, &req, &why)) return;
    // What decoded once decodes again from its own encoding.
    Req again;
    if (!ck::wire::decode(ck::wire::encode(req), &again, &why)) std::abort();
}

void decodeCallOf(const cloudd::HttpRequest& request) {
    const auto decoded = cloudd::decodeCall(request);
    const auto* call = std::get_if<cloudd::Call>(&decoded);
    if (!call || call->kind != cloudd::Call::Kind::Database) return;
    const QString& m = call->method;
    if (m == "zones:modify") decodeAndCheck<ck::ModifyZonesRequest>(call->json);
    else if (m == "zones:fetch") decodeAndCheck<ck::FetchZonesRequest>(call->json);
    else if (m == "subscriptions:modify") decodeAndCheck<ck::ModifySubscriptionsRequest>(call->json);
    else if (m == "subscriptions:fetch") decodeAndCheck<ck::FetchSubscriptionsRequest>(call->json);
    else if (m == "changes:database") decodeAndCheck<ck::DatabaseChangesRequest>(call->json);
    else if (m == "changes:zone") decodeAndCheck<ck::ZoneChangesRequest>(call->json);
    else if (m == "records:modify") decodeAndCheck<ck::ModifyRecordsRequest>(call->json);
    else if (m == "records:fetch") decodeAndCheck<ck::FetchRecordsRequest>(call->json);
    else if (m == "records:query") decodeAndCheck<ck::QueryRequest>(call->json);
}
} // namespace

int cloudRequest(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    cloudd::Limits limits;
    limits.maxJsonBody = 1 << 20;
    // Fed whole, then in two pieces: the parser must give the same requests either way.
    cloudd::RequestParser whole(limits), split(limits);
    auto a = whole.feed(bytes);
    auto b = split.feed(bytes.left(bytes.size() / 2));
    if (b == cloudd::RequestParser::State::NeedMore) b = split.feed(bytes.mid(bytes.size() / 2));
    else split.append(bytes.mid(bytes.size() / 2));
    for (int i = 0; i < 8 && a == cloudd::RequestParser::State::Done; ++i) {
        if (b != a || split.request().body != whole.request().body || split.request().path != whole.request().path) std::abort();
        decodeCallOf(whole.request());
        a = whole.next();
        b = split.next();
    }
    return 0;
}

} // namespace qmfuzz
