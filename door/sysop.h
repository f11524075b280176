#pragma once
/// The sysop's command loop: delete the messages, kill or write the news.
void SysopMode();
