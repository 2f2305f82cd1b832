#pragma once

#include <QString>

// Kibana log events: each logs its line and hands one record to the Kibana reporter.
namespace KibanaWorker {

void OnActionStepMsg(const QString& msg);
// type 1 requestStart, 2 failure, 3 responseNull, 4 success; any other an empty action.
void OnFunctionShied(int type, const QString& url);

// The common fields "aid", "session", "transno" and "uid" of every later record.
void SetAid(const QString& aid);
void SetSession(const QString& session);
void SetTransno(const QString& transno);
void SetUid(const QString& uid);

}  // namespace KibanaWorker
