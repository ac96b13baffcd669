#include "QuillmarkLiveSync.h"

#include "IWebSocket.h"
#include "WebSocketsModule.h"

namespace
{
	// Quillmark's live sync is often started after the game: keep trying.
	constexpr double RetrySeconds = 3.0;
}

FQuillmarkLiveSync::FQuillmarkLiveSync(TFunction<void(const FString&)> InOnMessage)
	: OnMessage(MoveTemp(InOnMessage))
{
	TickHandle = FTSTicker::GetCoreTicker().AddTicker(
		FTickerDelegate::CreateRaw(this, &FQuillmarkLiveSync::Tick), 0.5f);
}

FQuillmarkLiveSync::~FQuillmarkLiveSync()
{
	FTSTicker::GetCoreTicker().RemoveTicker(TickHandle);
	if (Socket.IsValid())
	{
		Socket->OnMessage().Clear();
		Socket->OnClosed().Clear();
		Socket->OnConnectionError().Clear();
		Socket->Close();
		Socket.Reset();
	}
}

bool FQuillmarkLiveSync::Tick(float /*DeltaSeconds*/)
{
	const bool bIdle = !Socket.IsValid() || !Socket->IsConnected();
	if (bIdle && FPlatformTime::Seconds() >= NextAttempt)
	{
		NextAttempt = FPlatformTime::Seconds() + RetrySeconds;
		Connect();
	}
	return true;
}

void FQuillmarkLiveSync::Connect()
{
	if (Socket.IsValid())
	{
		Socket->OnMessage().Clear();
		Socket->OnClosed().Clear();
		Socket->OnConnectionError().Clear();
		Socket->Close();
		Socket.Reset();
	}
	FWebSocketsModule& WebSockets = FModuleManager::LoadModuleChecked<FWebSocketsModule>(TEXT("WebSockets"));
	// No subprotocol: the live-sync server agrees none.
	Socket = WebSockets.CreateWebSocket(Url);
	// Messages arrive on the game thread, so the module may touch the story directly.
	Socket->OnMessage().AddLambda([this](const FString& Text) { OnMessage(Text); });
	Socket->OnConnectionError().AddLambda([](const FString& Error)
	{
		UE_LOG(LogTemp, Verbose, TEXT("Quillmark live sync is not reachable: %s"), *Error);
	});
	Socket->Connect();
}
