// The engine end of Quillmark's live sync: a WebSocket client on the writer's
// own computer that passes every text message to the module.
#pragma once

#include "CoreMinimal.h"
#include "Containers/Ticker.h"

class IWebSocket;

class FQuillmarkLiveSync
{
public:
	static constexpr const TCHAR* Url = TEXT("ws://127.0.0.1:38765");

	explicit FQuillmarkLiveSync(TFunction<void(const FString&)> InOnMessage);
	~FQuillmarkLiveSync();

private:
	void Connect();
	bool Tick(float DeltaSeconds);

	TFunction<void(const FString&)> OnMessage;
	TSharedPtr<IWebSocket> Socket;
	FTSTicker::FDelegateHandle TickHandle;
	double NextAttempt = 0.0;
};
