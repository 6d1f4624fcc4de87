#pragma once
// A folder in no layer: listed.
