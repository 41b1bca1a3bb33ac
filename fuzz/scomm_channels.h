// The framed link's calls that open and close its channels, for the
// harnesses that play the link in-process (each defines the rest of the
// link's calls the debug client's target makes): the target's request
// channel and its call-back channel get fixed handles. Included by one
// source of a program: the definitions stand in for the link's own.
#pragma once

#include "debugclient/scomm.h"

namespace fuzz {

constexpr int request_channel_handle = 1, callback_channel_handle = 2;

}  // namespace fuzz

namespace dbglink {

int SComm_OpenPort(const char*)
{
    return 0;
}

int SComm_OpenChannel(const char*, int local)
{
    return local == 0 ? fuzz::request_channel_handle : fuzz::callback_channel_handle;
}

int SComm_CloseChannel(int)
{
    return 0;
}

int SComm_PortOf(int)
{
    return 0;
}

}  // namespace dbglink
