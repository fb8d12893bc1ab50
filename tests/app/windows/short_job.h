// A job that ends short right after it stored data, without a wait: an
// XFER server that sends its configuration (ABC BHZ, 100 samples a second),
// one packet of 100 samples (0.99 s from the first to the last) and drops
// the link. The job ends at once with the i/o error line that says what
// arrived was saved.
#pragma once

#include "../retrieval/test_gdt_fixture.h"

#include "peers/xfer_server.h"

#include <cstdint>
#include <vector>

namespace shortjob {

constexpr double kRate = 100.0;
constexpr int kSamples = 100;

// The one channel the server offers, in the inventory of the job.
inline void fillInventory(CNRTSINFO& info)
{
  gdttest::fillInventory(info, {{"ABC", "BHZ", "", kRate}});
}

// The server's script for the one connection: the packet starts at t.
inline std::vector<peers::XferStep> droppedAfterAPacket(double t)
{
  peers::XferWireChannel ch;
  ch.name = "BHZ";
  ch.wrdsiz = 4;
  ch.sintUsec = static_cast<uint32_t>(1e6 / kRate);
  peers::XferWireStation st;
  st.name = "ABC";
  st.chn = {ch};
  peers::XferWireConfig cnf;
  cnf.sta = {st};
  const peers::XferTime at{static_cast<int32_t>(t),
                           static_cast<uint32_t>((t - static_cast<int32_t>(t)) * 1e6 + 0.5)};
  const std::vector<uint8_t> samples =
      peers::xferSampleBytes(gdttest::ramp(kSamples, 7), ch.wrdsiz, ch.order, false);
  return {peers::XferStep::request(), peers::XferStep::raw(peers::xferMessage(peers::xferConfigBody(cnf))),
          peers::XferStep::raw(peers::xferMessage(peers::xferGen1Body(0, 0, at, 0, 0, kSamples, samples))),
          peers::XferStep::close()};
}

// An XFER job of [beg, end] against the server on port.
inline GDT_params params(CNRTSINFO* info, int port, const QString& dir, double beg, double end)
{
  GDT_params p = gdttest::isiParams(info, port, dir, beg, end);
  p.server.protocol = 1;
  return p;
}

}  // namespace shortjob
