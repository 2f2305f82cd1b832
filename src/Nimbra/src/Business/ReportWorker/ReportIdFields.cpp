/*
 * Copies the requested ids of the current attempt from the shared report data into a worker's
 * field map, one setField per id, so a caller lists ids instead of repeating their keys.
 */
#include "Business/ReportWorker/ReportIdFields.h"

#include "Business/BusinessData/ReportDataSource.h"
#include "Business/ReportWorker/ReportWorker.h"

namespace ReportIdFields {

// Call it from the event step or later: the common step replaces the whole map and would drop
// these fields. An id listed twice just rewrites its key.
void add(AbstractReportWorker& worker, std::initializer_list<Id> ids) {
    const ReportDataSource* report = ReportDataSource::instance();
    for (Id id : ids) {
        switch (id) {
            case Session:
                worker.setField(QStringLiteral("session"), report->session());
                break;
            case Transno:
                worker.setField(QStringLiteral("transno"), report->transno());
                break;
            case GameBiz:
                worker.setField(QStringLiteral("gameBiz"), report->gameBiz());
                break;
            case VendorId:
                worker.setField(QStringLiteral("vendorId"), report->vendorId());
                break;
            case NodeId:
                worker.setField(QStringLiteral("nodeId"), report->nodeId());
                break;
            case Provider:
                worker.setField(QStringLiteral("provider"), report->provider());
                break;
        }
    }
}

}  // namespace ReportIdFields
