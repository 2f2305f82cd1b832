#pragma once

#include <initializer_list>

class AbstractReportWorker;

namespace ReportIdFields {

// The ids of the current attempt that most events carry, each as a text from the report data under
// its key: "session", "transno", "gameBiz", "vendorId", "nodeId", "provider".
enum Id { Session, Transno, GameBiz, VendorId, NodeId, Provider };

void add(AbstractReportWorker& worker, std::initializer_list<Id> ids);

}  // namespace ReportIdFields
