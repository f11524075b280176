#pragma once
/// The framed welcome and status screen, the first thing a caller sees.
void WelcomeScreen();
