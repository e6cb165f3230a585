#pragma once
// Host name that gethostname() reports while not null (see fake_hostname.cpp).
extern const char* g_fake_hostname;
