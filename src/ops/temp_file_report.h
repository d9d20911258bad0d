#pragma once
// The pop-up of an operation that stopped on the temp file.
#include "ops/image_provider.h"
#include "ops/op_frame.h"

// "Не открывается TMP файл", "Ошибка чтения TMP файла" or "Ошибка записи TMP файла" as
// `status` says, closed with `box` after a key.
void report_temp_file_error(OperationFrame& frame, ScreenSave& box, StoreStatus status);
