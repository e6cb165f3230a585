/* librawscan_vesk's public headers as a C11 program sees them: moment
   scales of 32 bytes, codes alone, and the entries only it has. */
#include "../../../tests/header_check.h"

static void no_fields(rmoment_scale* scale) {
    (void)scale;
}

int main(void) {
    radar_ray_data* data = radar_ray_data_new();
    int ok;
    if (data == NULL) return 7;
    ok = data->capacity == 0 && data->data == NULL;
    radar_ray_data_delete(data);
    if (!ok) return 8;
    if (RAWSCAN_VESK != 1) return 9; /* the headers' marker for programs */
    return check_headers(32, no_fields);
}
