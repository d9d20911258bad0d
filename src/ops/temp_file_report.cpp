#include "ops/temp_file_report.h"

#include "platform/cp866.h"

void report_temp_file_error(OperationFrame& frame, ScreenSave& box, StoreStatus status) {
    const std::string message = status == StoreStatus::open_failed ? "Не открывается TMP файл"_cp
                                : status == StoreStatus::write_failed
                                    ? "Ошибка записи TMP файла"_cp
                                    : "Ошибка чтения TMP файла"_cp;
    ScreenSave popup = frame.reporter().open_message({Severity::error, message});
    // The operation stops here, so in a run over all sockets this is its last box: it waits.
    frame.run_goes_on = false;
    frame.close_after_key(std::move(box), std::move(popup));
}
