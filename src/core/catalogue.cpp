/*
 * Defines the tables that tie a case id and a title to the function that runs the test. A position
 * in a table is not the case id: the LED test sits at index 5 of result_catalogue but has id 44.
 * The result list walks indexes 1 to 24, so the order of rows matters: removing one above the call
 * test would bring that test into the list, and adding one would push GPS out. The header has to
 * be included here, since its extern declarations give these const tables external linkage.
 */
#include "core/catalogue.h"

#include "tests/tests.h"

// Starts as null because it has static storage. It stores just a pointer, so the title must
// outlive the test that reads it; the string literals in the tables below do.
const char *running_test_title;

// A test not in this build points at test_unavailable; when it lands, only its func
// field changes (declare it in tests/tests.h).
const struct menu_item pcba_menu[PCBA_MENU_COUNT] = {
    {CASE_LCD, "- 屏幕", test_unavailable},
    {CASE_TP, "- 触摸屏", test_unavailable},
    {CASE_MULTI_TP, "- 多点触摸", test_unavailable},
    {CASE_VIBRATOR, "- 震动和背光", test_unavailable},
    {CASE_LED, "- LED指示灯", test_led_start},
    {CASE_KEY, "- 按键", test_key_start},
    {CASE_FCAMERA, "- 前置摄像头", test_unavailable},
    {CASE_BCAMERA, "- 后置摄像头", test_unavailable},
    {CASE_MAIN_LOOP, "- 回环主路测试", test_main_loop_start},
    {CASE_AUX_LOOP, "- 回环辅路测试", test_aux_loop_start},
    {CASE_RECEIVER, "- 听筒", test_receiver_start},
    {CASE_CHARGE, "- 充电", test_unavailable},
    {CASE_SDCARD, "- 存储卡", test_unavailable},
    {CASE_EMMC, "- EMMC", test_unavailable},
    {CASE_SIM, "- SIM卡", test_sim_start},
    {CASE_RTC, "- 实时时钟", test_unavailable},
    {CASE_HEADSET, "- 耳机", test_unavailable},
    {CASE_FM, "- 收音机", test_unavailable},
    {CASE_GSENSOR, "- 加速度传感器", test_unavailable},
    {CASE_LSENSOR, "- 光距离传感器", test_unavailable},
    {CASE_BT, "- 蓝牙", test_unavailable},
    {CASE_WIFI, "- WIFI无线网络", test_unavailable},
    {CASE_GPS, "- GPS定位", test_unavailable},
};

// "- 震动" and "- 背光" run the same test as "- 震动和背光", which stores both verdicts.
const struct result_item result_catalogue[RESULT_CATALOGUE_COUNT] = {
    {CASE_LCD, "- 屏幕", test_unavailable, 0},
    {CASE_TP, "- 触摸屏", test_unavailable, 0},
    {CASE_MULTI_TP, "- 多点触摸", test_unavailable, 0},
    {CASE_VIBRATOR, "- 震动", test_unavailable, 0},
    {CASE_BACKLIGHT, "- 背光", test_unavailable, 0},
    {CASE_LED, "- LED指示灯", test_led_start, 0},
    {CASE_KEY, "- 按键", test_key_start, 0},
    {CASE_FCAMERA, "- 前置摄像头", test_unavailable, 0},
    {CASE_BCAMERA, "- 后置摄像头", test_unavailable, 0},
    {CASE_FLASH, "- 闪光灯", test_unavailable, 0},
    {CASE_MAIN_LOOP, "- 回环主路测试", test_main_loop_start, 0},
    {CASE_AUX_LOOP, "- 回环辅路测试", test_aux_loop_start, 0},
    {CASE_RECEIVER, "- 听筒", test_receiver_start, 0},
    {CASE_CHARGE, "- 充电", test_unavailable, 0},
    {CASE_SDCARD, "- 存储卡", test_unavailable, 0},
    {CASE_EMMC, "- EMMC", test_unavailable, 0},
    {CASE_SIM, "- SIM卡", test_sim_start, 0},
    {CASE_RTC, "- 实时时钟", test_unavailable, 0},
    {CASE_HEADSET, "- 耳机", test_unavailable, 0},
    {CASE_FM, "- 收音机", test_unavailable, 0},
    {CASE_GSENSOR, "- 加速度传感器", test_unavailable, 0},
    {CASE_LSENSOR, "- 光距离传感器", test_unavailable, 0},
    {CASE_BT, "- 蓝牙", test_unavailable, 0},
    {CASE_WIFI, "- WIFI无线网络", test_unavailable, 0},
    {CASE_GPS, "- GPS定位", test_unavailable, 0},
    {CASE_TEL, "- 电话测试", test_tel_start, 0},
    {CASE_OTG, "- OTG测试", test_unavailable, 0},
};
