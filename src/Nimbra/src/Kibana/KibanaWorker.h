#pragma once

#include <QString>

// Kibana log events: each logs its line and hands one record to the Kibana reporter.
namespace KibanaWorker {

void OnActionStepMsg(const QString& msg);
// type 1 requestStart, 2 failure, 3 responseNull, 4 success; any other an empty action.
void OnFunctionShied(int type, const QString& url);

}  // namespace KibanaWorker
